#pragma once

#include "mining/cancel_token.h"
#include "mining/job_events.h"
#include "mining/recommendations.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace morvane {

// The pause after every seed line, which paces the requests to a remote service.
inline constexpr std::chrono::milliseconds kSeedPause{300};

// How long a job waits after a seed line, given that line's progress; called on the job's thread right after
// LineDone. The window waits the same after every line; the command line waits longer while the service does not
// answer.
using PausePolicy = std::function<std::chrono::milliseconds(const LineProgress& line)>;

// The same pause after every line.
PausePolicy FixedPause(std::chrono::milliseconds pause);

// What one job needs.
struct JobContext {
    JobEvents& events;
    const RecommendationService& service;
    PausePolicy pause;
    CancelToken& cancel;
};

// Runs one whole job on the calling thread: takes its input once (ReadInput), asks the service for every non-empty
// seed line, reports each line's outcome, words and progress as it goes and pauses after every line as the policy
// says; then reports the end. Returns early, with nothing more reported, once context.cancel is cancelled. True
// when the job ran to its end.
bool MiningJob(JobContext& context);

// Runs mining jobs on a worker thread, one at a time. Start, EndMiningJob and Wait are called from the thread
// that owns the worker; RequestEnd from any thread. Usage:
//
//     MiningWorker worker(events, RecommendationService(base), FixedPause(kSeedPause));
//     worker.Start();        // returns at once; the job reports through events
//     ...
//     worker.EndMiningJob(); // Stop: the job ends at once and nothing of it happens afterwards
class MiningWorker {
public:
    MiningWorker(JobEvents& events, RecommendationService service, PausePolicy pause = FixedPause(kSeedPause));
    ~MiningWorker();
    MiningWorker(const MiningWorker&) = delete;
    MiningWorker& operator=(const MiningWorker&) = delete;

    // Starts a job on a new thread; a job still running is ended first. False when no thread could be started.
    bool Start();

    // Ends the running job at once: cancels it, wakes it wherever it waits (request, pause, a front end's call)
    // and joins its thread. From its return nothing of that job takes effect. No job: nothing.
    void EndMiningJob();

    // Asks the running job to end, from any thread (a signal watcher, say), without waiting for it.
    void RequestEnd();

    // Waits for the job to end by itself or after RequestEnd; true when it ran to its end uncancelled.
    bool Wait();

private:
    void Join();

    JobEvents& m_events;
    RecommendationService m_service;
    PausePolicy m_pause;
    std::mutex m_tokenMutex; // guards m_cancel against RequestEnd from another thread
    std::shared_ptr<CancelToken> m_cancel;
    std::thread m_thread;
    bool m_completed = false; // written by the worker, read after joining it
};

} // namespace morvane
