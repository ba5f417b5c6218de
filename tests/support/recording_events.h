#pragma once

#include "mining/job_events.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morvane::test {

// JobEvents that give the job a fixed input and record every event in order, one entry each: "input",
// "asked:<seed>", "words:<seed>:<word>,<word>", "line:<counter>/<total> <seed>", "finished", "allocationFailed".
// Safe to read from the test thread while a job reports from its worker.
class RecordingEvents : public JobEvents {
public:
    JobInput input;

    JobInput ReadInput() override;
    void SeedAsked(const Text& seed, const QueryReport& report) override;
    void SeedWords(const Text& seed, const WordList& words) override;
    void LineDone(const LineProgress& line) override;
    void JobFinished() override;
    void AllocationFailed() override;

    // Snapshots of what the job reported so far.
    std::vector<std::string> Events() const;
    // Every seed's report, in order.
    std::vector<std::pair<Text, QueryReport>> Reports() const;
    // The words of every seed, one after the other, as whole CR LF lines.
    Text Words() const;

    // Waits until at least count events have been recorded, or until the job has finished.
    bool WaitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // From now on every event counts as a stray one: the test has ended the job.
    void Seal();
    int StrayEvents() const;

private:
    void Record(std::string event);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::pair<Text, QueryReport>> m_reports;
    Text m_words;
    bool m_finished = false;
    bool m_sealed = false;
    int m_stray = 0;
};

} // namespace morvane::test
