#pragma once

#include "mining/query_outcome.h"
#include "mining/text.h"

#include <cstddef>
#include <memory>

namespace morvane {

class CancelToken;

// What a job works on, taken once as its first step: the seed lines in order, empty ones included (they count
// for progress but are not asked), and the area id that every request names.
struct JobInput {
    WordList seeds;
    int areaId = 0;
};

// Where a job stands when it has finished a seed line.
struct LineProgress {
    std::size_t counter; // the seed lines done so far, this one and the empty ones included
    std::size_t total;   // the number of seed lines
    const Text& seed;    // the line; empty for an empty line, which is not asked
};

// What a mining job reports to its front end, on the job's thread, which waits for each call to return. For each
// seed line, first to last: SeedAsked and then SeedWords when the line is not empty, then LineDone, then the pause;
// after the last line JobFinished. A cancelled job reports nothing more. The window adapts these to its control
// operations on the GUI thread (ui/core's WindowJob); the command line writes, records and shows them itself.
class JobEvents {
public:
    virtual ~JobEvents() = default;

    // Called on the owner's thread just before a job starts on its worker. A front end whose calls wait for
    // another thread keeps cancel, to stop waiting and to drop what is still pending once it is cancelled.
    virtual void JobStarting(const std::shared_ptr<CancelToken>& cancel) { (void)cancel; }

    // The job's first step: the seed lines and the area id.
    virtual JobInput ReadInput() = 0;

    // A non-empty seed line was asked, and report says what became of it (a recommendation, no reply, a time-out,
    // an error page...). The job goes on whatever it was.
    virtual void SeedAsked(const Text& seed, const QueryReport& report) {
        (void)seed;
        (void)report;
    }

    // The words that the request for seed brought, in the service's order, duplicates kept; empty when it brought
    // none.
    virtual void SeedWords(const Text& seed, const WordList& words) = 0;

    // A seed line is done, empty lines included.
    virtual void LineDone(const LineProgress& line) = 0;

    // The job has done its last line and ends.
    virtual void JobFinished() = 0;

    // The job could not get memory. It has already been unwound and ends right after, not run to its end; the
    // front end reports the failure as it sees fit.
    virtual void AllocationFailed() {}
};

} // namespace morvane
