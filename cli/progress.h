#pragma once

#include "mining/text.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace morvane {

// Shows a run's progress on standard error, always in UTF-8. On a terminal it keeps one live line with a bar,
// the percentage, the words written so far and, once it is a second or more, the time the level still needs at the
// pace of its seed lines so far (with --depth 1 the end of the run; deeper levels' sizes are not known before they
// start); otherwise it writes one line per status text the job shows
// ("正在挖(…%)..." after every seed line, then "停止挖！" or "强制停止！"). With several levels a short line
// names each level as it starts. Quiet shows nothing but warnings.
class ProgressReporter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // now tells the time for the estimate (the steady clock when not given).
    ProgressReporter(std::ostream& err, bool terminal, bool quiet, Clock now = {});

    // A level of depth starts over seedLines seed lines.
    void LevelStarted(int level, int depth, std::size_t seedLines);

    // The job finished seed line counter of total and showed statusText (GBK); words have been written so far.
    void SeedDone(const Text& statusText, std::size_t counter, std::size_t total, std::size_t words);

    // The job or the run ended with statusText (GBK): "停止挖！" or "强制停止！".
    void Finished(const Text& statusText);

    // A warning line ("morvane-mine: " + message), shown even when quiet.
    void Warn(const std::string& message);

    // A line of news about the run in the same form, not shown when quiet.
    void Note(const std::string& message);

private:
    void DrawLiveLine(std::size_t counter, std::size_t total, std::size_t words);
    void EndLiveLine();

    std::ostream& m_err;
    bool m_terminal;
    bool m_quiet;
    bool m_liveLineShown = false;
    int m_level = 1;
    int m_depth = 1;
    Clock m_now;
    std::chrono::steady_clock::time_point m_levelStart;
    // Where the pace of the level is measured from: its first seed line done by this process (lines played back
    // from a journal take no time).
    std::optional<std::pair<std::chrono::steady_clock::time_point, std::size_t>> m_paceStart;
};

// The time left for remaining seed lines when done lines took elapsed: "1:05", "2:03:04"; empty under a second.
std::string EstimatedTimeLeft(std::chrono::steady_clock::duration elapsed, std::size_t done, std::size_t remaining);

} // namespace morvane
