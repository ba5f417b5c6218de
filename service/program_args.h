#pragma once

#include <string>
#include <vector>

namespace morvane {

// The program's arguments after its name, in UTF-8. On Windows they are read from the wide command line
// (GetCommandLineW), since argv holds them in the ANSI code page, which cannot spell every file name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace morvane
