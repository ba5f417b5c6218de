/*
 * Copies argv after the program name, unconverted.
 */
#include "service/program_args.h"

#include <algorithm>

namespace morvane {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // With argc 0, min puts both ends at argv, giving an empty list.
    return {argv + std::min(argc, 1), argv + argc};
}

} // namespace morvane
