/*
 * Renders a run's progress on standard error. On a terminal, one bar line is redrawn in place with
 * a carriage return and an erase-to-end code, and it gets its newline before any other line is
 * written. Elsewhere, each GBK status text is converted to UTF-8 and written as its own line.
 * LevelStarted resets the pace for each level, so it must come before that level's SeedDone calls.
 */
#include "cli/progress.h"

#include "mining/encoding.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace morvane {
namespace {

constexpr std::size_t kBarWidth = 30;

std::string ToUtf8(const Text& text) {
    return ConvertEncoding(text, "GBK", "UTF-8");
}

} // namespace

std::string EstimatedTimeLeft(std::chrono::steady_clock::duration elapsed, std::size_t done, std::size_t remaining) {
    if (done == 0 || remaining == 0) {
        return {};
    }
    // Scales the average time per done line to the remaining lines. For example, 90 s over 30
    // lines is 3 s a line, so 25 lines left give 75 s, shown as "1:15"; 4000 s shows as "1:06:40".
    const double perLine = std::chrono::duration<double>(elapsed).count() / static_cast<double>(done);
    const long long seconds = std::llround(perLine * static_cast<double>(remaining));
    if (seconds < 1) {
        return {};
    }
    const auto twoDigits = [](long long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + ":" + twoDigits(seconds % 60);
    }
    return std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

ProgressReporter::ProgressReporter(std::ostream& err, bool terminal, bool quiet, Clock now)
    : m_err(err), m_terminal(terminal), m_quiet(quiet),
      m_now(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void ProgressReporter::LevelStarted(int level, int depth, std::size_t seedLines) {
    m_level = level;
    m_depth = depth;
    // Forgets the previous level's pace so that this level's estimate starts from its own first
    // counted line.
    m_paceStart.reset();
    m_levelStart = m_now();
    if (m_quiet) {
        return;
    }
    if (depth > 1) {
        EndLiveLine();
        m_err << "level " << level << "/" << depth << ": " << seedLines
              << (seedLines == 1 ? " seed line" : " seed lines") << "\n";
    }
    if (m_terminal) {
        DrawLiveLine(0, seedLines, 0);
    }
    m_err.flush();
}

void ProgressReporter::SeedDone(const Text& statusText, std::size_t counter, std::size_t total, std::size_t words) {
    if (m_quiet) {
        return;
    }
    if (m_terminal) {
        DrawLiveLine(counter, total, words);
    } else {
        m_err << ToUtf8(statusText) << "\n";
    }
    m_err.flush();
}

void ProgressReporter::Finished(const Text& statusText) {
    if (m_quiet) {
        return;
    }
    EndLiveLine();
    m_err << ToUtf8(statusText) << "\n";
    m_err.flush();
}

void ProgressReporter::Warn(const std::string& message) {
    EndLiveLine();
    m_err << "morvane-mine: " << message << "\n";
    m_err.flush();
}

void ProgressReporter::Note(const std::string& message) {
    if (!m_quiet) {
        Warn(message);
    }
}

void ProgressReporter::DrawLiveLine(std::size_t counter, std::size_t total, std::size_t words) {
    // An empty level counts as complete: a full bar at 100%, with no division by zero.
    const std::size_t percent = total == 0 ? 100 : counter * 100 / total;
    const std::size_t filled = total == 0 ? kBarWidth : counter * kBarWidth / total;
    std::string line = "\r\x1b[K";
    if (m_depth > 1) {
        line += "level " + std::to_string(m_level) + "/" + std::to_string(m_depth) + " ";
    }
    line += "[";
    line.append(filled, '#');
    line.append(kBarWidth - filled, '-');
    line += "] ";
    const std::string percentText = std::to_string(percent);
    // Pads the percentage to three columns so the word count keeps its place: "5" gets two spaces,
    // "100" none.
    line.append(3 - std::min<std::size_t>(3, percentText.size()), ' ');
    line += percentText + "%  " + std::to_string(words) + (words == 1 ? " word" : " words");
    if (counter > 0) {
        const auto now = m_now();
        if (!m_paceStart) {
            // The first line done by this process took the time since the level started; lines before it were
            // played back from a journal, which takes no time worth counting.
            m_paceStart.emplace(m_levelStart, counter - 1);
        }
        const std::string left = EstimatedTimeLeft(now - m_paceStart->first, counter - m_paceStart->second,
                                                   total > counter ? total - counter : 0);
        if (!left.empty()) {
            line += "  ETA " + left;
        }
    }
    m_err << line;
    m_liveLineShown = true;
}

// The bar is written without a newline, so without this the next line would be written onto it.
void ProgressReporter::EndLiveLine() {
    if (m_liveLineShown) {
        m_err << "\n";
        m_liveLineShown = false;
    }
}

} // namespace morvane
