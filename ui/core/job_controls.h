#pragma once

#include "mining/text.h"

#include <cstddef>
#include <memory>

namespace morvane {
class CancelToken;
} // namespace morvane

namespace morvane::ui {

// The control operations that a window's job performs, all with GBK texts and CR LF line breaks: the part of
// WindowControls that WindowJob uses, each carried out on the GUI thread while the job waits (GuiThreadControls).
class JobControls {
public:
    virtual ~JobControls() = default;

    // Called on the owner's thread just before a job starts on its worker; see JobEvents::JobStarting.
    virtual void JobStarting(const std::shared_ptr<CancelToken>& cancel) { (void)cancel; }

    // The whole text of the seed box (母词列表_编辑框).
    virtual Text ReadSeedText() = 0;
    // The position of the selected entry of the region list (地区_组合框).
    virtual int ReadRegionSelection() = 0;
    // The area id stored with the region entry at position; -1 outside the list.
    virtual int ReadAreaId(int position) = 0;
    // Appends text to the result box (长尾词列表_编辑框): the same result as reading it, appending and setting it
    // back, at a cost in proportion to text rather than to the box.
    virtual void AppendResultText(const Text& text) = 0;
    // The number of lines of the result box, as SplitLines counts them.
    virtual std::size_t CountResultLines() = 0;
    // Sets the caption of the keyword total (关键词总数_标签).
    virtual void SetKeywordTotal(const Text& caption) = 0;
    // Sets the status bar's text (状态条1).
    virtual void SetStatusText(const Text& text) = 0;
    // Enables the Start button (开始获取_按钮).
    virtual void EnableStart() = 0;
    // The job could not get memory: the program's fatal error.
    virtual void AllocationFailed() {}
};

} // namespace morvane::ui
