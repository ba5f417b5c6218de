#pragma once

#include "ui/core/output_target.h"

#include <string>

namespace morvane::ui {

// The program-wide values: where the words go (OutputMode, OutputFilePath) and the folder of the program file
// (ProgramFolder, spelt as the file system spells it), which the save-file dialog opens in.
struct ProgramState {
    OutputTarget output;
    std::string programFolder;
};

} // namespace morvane::ui
