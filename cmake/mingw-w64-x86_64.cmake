# Cross-building for 64-bit Windows with MinGW-w64 (posix threads, so std::thread and its mutexes work).
# The libraries we link (curl, json-c, libmicrohttpd) are static builds that scripts/windows puts into
# MORVANE_WINDOWS_DEPS; the programs link statically, so they need no DLL but Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_TRIPLET}-windres)

if(NOT MORVANE_WINDOWS_DEPS)
    set(MORVANE_WINDOWS_DEPS "$ENV{MORVANE_WINDOWS_DEPS}")
endif()
if(NOT MORVANE_WINDOWS_DEPS AND DEFINED ENV{MORVANE_WINDOWS_DEPS_DIR})
    # Where scripts/lib.sh builds them when told another folder than its own.
    set(MORVANE_WINDOWS_DEPS "$ENV{MORVANE_WINDOWS_DEPS_DIR}/prefix")
endif()
if(NOT MORVANE_WINDOWS_DEPS)
    get_filename_component(MORVANE_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
endif()
set(MORVANE_WINDOWS_DEPS "${MORVANE_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built static libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_TRIPLET} ${MORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the cross-built libraries only, never for the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${MORVANE_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
