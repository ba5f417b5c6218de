/*
 * Runs one mining job at a time and reports it to its JobEvents. MiningJob walks the seed lines,
 * asks the service about each non-empty one, reports it and pauses, and checks the cancel token
 * after every step that can wait, so nothing is reported once the token is cancelled. MiningWorker
 * runs MiningJob on its own thread, keeps that job's token under a mutex so RequestEnd can cancel
 * from any thread, and ends and joins any earlier job before starting a new one. m_completed is
 * written by the worker and read only after the join.
 */
#include "mining/mining_job.h"

#include <new>
#include <string>
#include <system_error>

namespace morvane {

PausePolicy FixedPause(std::chrono::milliseconds pause) {
    return [pause](const LineProgress& /*line*/) { return pause; };
}

bool MiningJob(JobContext& context) {
    JobEvents& events = context.events;
    CancelToken& cancel = context.cancel;

    const JobInput input = events.ReadInput();
    // A front end may block in ReadInput while another thread cancels; this keeps that job from
    // sending any request.
    if (cancel.IsCancelled()) {
        return false;
    }
    // Formatted once and reused by every request: area id 4 becomes "4".
    const Text areaIdText = std::to_string(input.areaId);
    const std::size_t total = input.seeds.size();

    std::size_t counter = 0;
    for (const Text& seed : input.seeds) {
        if (cancel.IsCancelled()) {
            return false;
        }
        // An empty line is not asked, but it counts for progress and takes its pause like any other.
        if (!seed.empty()) {
            const Recommendations recommendations = context.service.FetchRecommendations(seed, areaIdText, &cancel);
            // A request abandoned through the token must not reach SeedAsked as if it were an
            // outcome.
            if (cancel.IsCancelled()) {
                return false;
            }
            events.SeedAsked(seed, recommendations.report);
            if (cancel.IsCancelled()) {
                return false;
            }
            events.SeedWords(seed, recommendations.words);
        }
        // Empty lines count too: with 5 seed lines, the last LineDone carries counter 5 of total
        // 5.
        ++counter;
        if (cancel.IsCancelled()) {
            return false;
        }
        const LineProgress line{.counter = counter, .total = total, .seed = seed};
        events.LineDone(line);
        if (cancel.IsCancelled()) {
            return false;
        }
        // Sleep returning false is taken as a cancel during the pause; with no policy the pause is
        // zero.
        if (!cancel.Sleep(context.pause ? context.pause(line) : std::chrono::milliseconds(0))) {
            return false;
        }
    }
    if (cancel.IsCancelled()) {
        return false;
    }
    events.JobFinished();
    return true;
}

MiningWorker::MiningWorker(JobEvents& events, RecommendationService service, PausePolicy pause)
    : m_events(events), m_service(std::move(service)), m_pause(std::move(pause)) {}

MiningWorker::~MiningWorker() {
    EndMiningJob();
}

bool MiningWorker::Start() {
    // Assigning to a still-joinable m_thread would call std::terminate, so the old job is ended
    // and joined first.
    EndMiningJob();
    // Each job gets a fresh token, because the previous one stays cancelled.
    auto cancel = std::make_shared<CancelToken>();
    {
        std::lock_guard lock(m_tokenMutex);
        m_cancel = cancel;
    }
    m_completed = false;
    // Called before the thread exists, so the front end holds the token before any event can
    // arrive.
    m_events.JobStarting(cancel);
    try {
        // The lambda holds its own shared_ptr, so the token outlives any later change to m_cancel.
        m_thread = std::thread([this, cancel] {
            JobContext context{.events = m_events, .service = m_service, .pause = m_pause, .cancel = *cancel};
            // Memory running out must not end the process from inside the job with std::terminate: the job is
            // unwound, so it leaves no lock held and no file open, and the front end decides what follows.
            try {
                m_completed = MiningJob(context);
            } catch (const std::bad_alloc&) {
                m_events.AllocationFailed();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void MiningWorker::EndMiningJob() {
    // Cancelling first wakes the job wherever it waits; otherwise the join would wait for the
    // whole job to finish.
    RequestEnd();
    Join();
}

void MiningWorker::RequestEnd() {
    std::lock_guard lock(m_tokenMutex);
    if (m_cancel) {
        m_cancel->Cancel();
    }
}

bool MiningWorker::Wait() {
    Join();
    // False after a cancel, an allocation failure or a thread that never started.
    return m_completed;
}

void MiningWorker::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace morvane
