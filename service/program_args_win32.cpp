/*
 * Reads the arguments from the wide command line, ignoring argc and argv, and converts each to
 * UTF-8.
 */
#include "common/wide_string.h"
#include "service/program_args.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace morvane {

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // A command line that cannot be split yields no arguments.
    if (wide == nullptr) {
        return args;
    }
    // Index 0 is the program name.
    for (int i = 1; i < count; ++i) {
        args.push_back(Utf8FromWide(wide[i]));
    }
    // The array is freed only after every string is converted.
    LocalFree(static_cast<HLOCAL>(wide));
    return args;
}

} // namespace morvane
