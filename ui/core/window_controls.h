#pragma once

#include "mining/text.h"

#include <cstddef>
#include <optional>
#include <string>

namespace morvane::ui {

// How Start sets up the save-file dialog before it runs it.
struct SaveFileDialogSettings {
    Text filterLabel;          // the one filter as the user reads it (GBK)
    std::string filterPattern; // the file names the filter shows ("*.txt")
    std::string folder;        // the folder it opens in, as the file system spells it
    std::string defaultSuffix; // added to a name chosen without one ("txt")
    std::string fileName;      // the file it opens with, as the file system spells it; empty for none
};

// The main window's control operations that the commands and the job use, over the core's texts (GBK, CR LF line
// breaks); paths are spelt as the file system spells them. Each toolkit implements them over its own widgets and
// converts its texts at this boundary. Every operation runs on the GUI thread.
class WindowControls {
public:
    virtual ~WindowControls() = default;

    // The whole text of the seed box (母词列表_编辑框).
    virtual Text ReadSeedText() = 0;
    // Replaces the whole text of the seed box.
    virtual void SetSeedText(const Text& text) = 0;
    // The whole text of the result box (长尾词列表_编辑框).
    virtual Text ReadResultText() = 0;
    // Replaces the whole text of the result box, also when it is disabled.
    virtual void SetResultText(const Text& text) = 0;
    // Appends text to the result box, at a cost in proportion to text rather than to the box.
    virtual void AppendResultText(const Text& text) = 0;
    // The number of lines of the result box, as SplitLines counts them.
    virtual std::size_t CountResultLines() = 0;
    // Enables or disables the result box; a disabled box still shows its text and takes text that is set.
    virtual void EnableResultBox(bool enabled) = 0;
    // Replaces the caption of the keyword total (关键词总数_标签).
    virtual void SetKeywordTotal(const Text& caption) = 0;
    // Enables or disables the Start button (开始获取_按钮).
    virtual void EnableStart(bool enabled) = 0;
    // True while the check box (选择框1) is checked: the words are to go to a file.
    virtual bool ReadOutputToFile() = 0;
    // The position, 0 to 30, of the selected entry of the region list (地区_组合框).
    virtual int ReadRegionSelection() = 0;
    // The area id stored with the region entry at position; -1 for a position outside the list.
    virtual int ReadAreaId(int position) = 0;
    // Replaces the status bar's text (状态条1).
    virtual void SetStatusText(const Text& text) = 0;
    // Runs the save-file dialog (通用对话框1) with settings: the chosen file's full path, or nothing when the user
    // cancelled it.
    virtual std::optional<std::string> RunSaveFileDialog(const SaveFileDialogSettings& settings) = 0;
    // Puts text on the clipboard as plain text, replacing what it held; nothing when the clipboard is unavailable.
    virtual void PutOnClipboard(const Text& text) = 0;
};

} // namespace morvane::ui
