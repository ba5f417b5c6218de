#pragma once

#include "mining/text.h"

#include <atomic>
#include <mutex>
#include <string>

namespace morvane::ui {

// Where a job's words go (the program-wide value OutputMode); the values are those the program has always stored.
enum class OutputMode : int {
    NoMode = 0,     // before the window is created: words go nowhere
    ResultList = 1, // appended to the result box
    OutputFile = 2, // appended to the file named by OutputFilePath
};

// Where a job's words go, shared by the whole program: the output commands write it, the job reads it afresh
// every time it emits words, so a change during a job takes effect from the next seed on.
class OutputTarget {
public:
    ui::OutputMode OutputMode() const { return m_outputMode.load(); }
    void SetOutputMode(ui::OutputMode mode) { m_outputMode.store(mode); }

    // The output file's path as the file system spells it (native bytes, not GBK).
    std::string OutputFilePath() const {
        std::lock_guard lock(m_pathMutex);
        return m_outputFilePath;
    }
    void SetOutputFilePath(std::string path) {
        std::lock_guard lock(m_pathMutex);
        m_outputFilePath = std::move(path);
    }

private:
    std::atomic<ui::OutputMode> m_outputMode{ui::OutputMode::NoMode};
    mutable std::mutex m_pathMutex;
    std::string m_outputFilePath;
};

} // namespace morvane::ui
