#include "ui/core/program.h"

#include "ui/core/commands.h"
#include "ui/core/window_toolkit.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace morvane::ui {
namespace {

// The separators of a full path: '/' everywhere, and the platform's own ('\' on Windows).
constexpr std::array<char, 2> kSeparators{'/', static_cast<char>(std::filesystem::path::preferred_separator)};

// A path as the file system spells it: its bytes as they are on POSIX, UTF-8 of the wide spelling on Windows.
std::filesystem::path PathOf(std::string_view spelling) {
    return {std::u8string(spelling.begin(), spelling.end())};
}

} // namespace

ProgramState& Program() {
    static ProgramState state;
    return state;
}

std::string ProgramFolderOf(std::string_view programFile) {
    const std::size_t separator = programFile.find_last_of(std::string_view(kSeparators.data(), kSeparators.size()));
    return separator == std::string_view::npos ? std::string() : std::string(programFile.substr(0, separator));
}

void OnMainWindowCreated(ProgramState& state, WindowToolkit& toolkit) {
    state.output.SetOutputMode(OutputMode::ResultList);
    toolkit.SwitchOnThemedStyle();
}

void OnProgramExit() {
    Program().output.SetOutputFilePath({});
}

int RunWindowProgram(WindowToolkit& toolkit, std::string_view programFile, RecommendationService service) {
    ProgramState& state = Program();
    state.programFolder = ProgramFolderOf(programFile);
    // A program file at the root leaves no folder: the root is the folder then.
    const std::filesystem::path folder =
        state.programFolder.empty() ? PathOf(programFile).root_path() : PathOf(state.programFolder);
    std::error_code ignored;
    std::filesystem::current_path(folder, ignored);
    state.output.SetOutputMode(OutputMode::NoMode);
    state.output.SetOutputFilePath({});
    static const bool registered = std::atexit(OnProgramExit) == 0;
    (void)registered;

    WindowControls* window = toolkit.CreateMainWindow();
    if (window == nullptr) {
        return 0; // no window, no loop; the exit routine runs all the same
    }
    Commands commands(*window, toolkit, state, std::move(service));
    toolkit.ConnectCommands(commands);
    OnMainWindowCreated(state, toolkit);
    toolkit.ShowMainWindow();
    toolkit.RunMessageLoop();
    // The window has closed and the loop has ended: a running job ends now, before anything it uses goes.
    commands.EndMiningJob();
    return 0;
}

} // namespace morvane::ui
