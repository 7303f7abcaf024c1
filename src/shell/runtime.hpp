#pragma once

#include <functional>

namespace vantrel::shell {

// Starts `task` as a detached task on the worker pool. The pool is created on
// first use with one worker per logical processor; a task that blocks holds its
// worker, and later tasks wait for a free one.
void spawn_task(std::function<void()> task);

}  // namespace vantrel::shell
