#pragma once

#include "common/system_io/stop_pipe.h"
#include "mining/cancel_token.h"

#include <memory>

namespace morvane {

// A StopPipe that a job's CancelToken raises, for the reads and writes a stop must end. Without a token there is
// no pipe and nothing to wait beside.
class CancelPipe {
public:
    explicit CancelPipe(CancelToken* stop);
    ~CancelPipe();
    CancelPipe(const CancelPipe&) = delete;
    CancelPipe& operator=(const CancelPipe&) = delete;
    CancelPipe(CancelPipe&&) = delete;
    CancelPipe& operator=(CancelPipe&&) = delete;

    // What to wait beside; null without a token.
    const StopPipe* Pipe() const { return m_pipe.get(); }

    // True once the token has been cancelled.
    bool Stopped() const { return m_pipe != nullptr && m_pipe->Raised(); }

private:
    std::unique_ptr<StopPipe> m_pipe;
    CancelToken::Subscription m_raise;
};

} // namespace morvane
