#pragma once

// The socket address types and inet_pton / inet_ntop: Winsock's on Windows, the POSIX headers elsewhere.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
