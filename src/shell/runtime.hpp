#pragma once

#include <functional>

#include "host/blocking.hpp"

namespace vantrel::shell {

// The worker pool, the blocking pool and awaiting the latter are the host
// layer's (host/blocking.hpp), which the commands see; runtime.cpp implements
// them.
using host::on_blocking_pool;
using host::spawn_blocking;
using host::spawn_task;

// Starts `task` (a walk, a clean, or another command that may take long) as
// a detached task on a bounded pool of its own, created on first use with one
// worker per logical processor. Long tasks wait there for each other, never
// in front of the quick commands of spawn_task.
void spawn_long_task(std::function<void()> task);

// How many long tasks and blocking calls (an online check's upload) are
// waiting or running now, with the worker tasks they start: while it is above
// zero, a command that may take long has not ended. The program lives on for
// it with its window closed.
std::size_t running_long_work();

}  // namespace vantrel::shell
