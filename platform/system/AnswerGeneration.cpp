#include "AnswerGeneration.h"

#include "platform/base/RunLoop.h"

namespace sys {

void AnswerGeneration::answerLater(std::function<void()> task) const {
    // The ticket is taken at posting time. If advance runs before the task does, the comparison
    // fails and the task is dropped.
    base::RunLoop::main().post([this, task = std::move(task), ticket = current()] {
        if (isCurrent(ticket)) task();
    });
}

}  // namespace sys
