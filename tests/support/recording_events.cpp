/*
 * Records a job's events as strings in the order they arrive, under one mutex, waking any thread
 * in WaitForEvents after each. Seed reports and words are also kept in their own lists for the
 * snapshots. Once Seal is called, events are still recorded but each also counts as stray.
 */
#include "tests/support/recording_events.h"

namespace morvane::test {

void RecordingEvents::Record(std::string event) {
    std::lock_guard lock(m_mutex);
    // A stray event is still appended, so Events shows what arrived after the seal.
    if (m_sealed) {
        ++m_stray;
    }
    m_events.push_back(std::move(event));
    // Wakes WaitForEvents to test its condition against the new count.
    m_changed.notify_all();
}

JobInput RecordingEvents::ReadInput() {
    Record("input");
    return input;
}

void RecordingEvents::SeedAsked(const Text& seed, const QueryReport& report) {
    Record("asked:" + seed);
    std::lock_guard lock(m_mutex);
    m_reports.emplace_back(seed, report);
}

void RecordingEvents::SeedWords(const Text& seed, const WordList& words) {
    // For seed "ab" with words ab1 and ab2 the entry is "words:ab:ab1,ab2"; no words gives
    // "words:ab:".
    std::string entry = "words:" + seed + ":";
    for (std::size_t i = 0; i < words.size(); ++i) {
        entry += (i == 0 ? "" : ",") + words[i];
    }
    Record(std::move(entry));
    std::lock_guard lock(m_mutex);
    for (const Text& word : words) {
        m_words += word;
        // Each word ends its own line, so Words is whole lines even across several seeds.
        m_words += kLineBreak;
    }
}

void RecordingEvents::LineDone(const LineProgress& line) {
    Record("line:" + std::to_string(line.counter) + "/" + std::to_string(line.total) + " " + line.seed);
}

void RecordingEvents::JobFinished() {
    Record("finished");
    std::lock_guard lock(m_mutex);
    m_finished = true;
    // Notified again because Record's notify ran before m_finished was set; a waiter asking for
    // more events than the job makes returns here instead of at its timeout.
    m_changed.notify_all();
}

void RecordingEvents::AllocationFailed() {
    Record("allocationFailed");
}

std::vector<std::string> RecordingEvents::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::pair<Text, QueryReport>> RecordingEvents::Reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}

Text RecordingEvents::Words() const {
    std::lock_guard lock(m_mutex);
    return m_words;
}

bool RecordingEvents::WaitForEvents(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // False only when the timeout passes with fewer than count events and no finish.
    return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count || m_finished; });
}

void RecordingEvents::Seal() {
    std::lock_guard lock(m_mutex);
    m_sealed = true;
}

int RecordingEvents::StrayEvents() const {
    std::lock_guard lock(m_mutex);
    return m_stray;
}

} // namespace morvane::test
