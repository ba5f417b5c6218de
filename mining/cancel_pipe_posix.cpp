#include "mining/cancel_pipe.h"

namespace morvane {

CancelPipe::CancelPipe(CancelToken* stop) {
    if (stop != nullptr) {
        m_pipe = std::make_unique<StopPipe>();
        m_raise = stop->Subscribe([pipe = m_pipe.get()] { pipe->Raise(); });
    }
}

CancelPipe::~CancelPipe() {
    // Unsubscribe first: the waker raises the pipe.
    m_raise = CancelToken::Subscription();
}

} // namespace morvane
