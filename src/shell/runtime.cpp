#include "shell/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <string>
#include <thread>

#include "platform/console.hpp"
#include "platform/sized_thread.hpp"
#include "support/failure_text.hpp"
#include "support/memory_release.hpp"

namespace vantrel::shell {
namespace {

// What a pool thread needs: the commands walk with explicit stacks of their
// own, write JSON a record level at a time and read answers with a heap stack;
// the deepest calls are the system's (name lookup, TLS, ICU). 1 MiB (the
// Windows default) leaves a wide margin over that, where the POSIX default
// reserves 8 MiB per thread.
constexpr std::size_t kPoolStackBytes = 1024 * 1024;

std::size_t worker_count() {
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// Runs one task of a pool. A task that throws (memory that cannot be had, or
// any other failure it did not handle) ends there with a line on standard
// error: its thread goes on with the next task. A command answers its own
// call before that (app/command_call.hpp).
void run_task(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        try {
            platform::print_err("vantrel: a task failed: " + support::current_failure_text());
        } catch (...) {
            // Not even the line could be made.
        }
    }
}

// A fixed number of threads serving one queue of tasks, with the stacks they
// need. Created on first use and never destroyed: running tasks end with the
// process.
class Pool {
  public:
    Pool(std::size_t threads, std::size_t stack_bytes)
        : keep_running_(boost::asio::make_work_guard(context_)) {
        for (std::size_t i = 0; i < threads; ++i) {
            try {
                platform::SizedThread::start(stack_bytes, [this] { context_.run(); }).detach();
            } catch (...) {
                // The threads there are serve; without any, nothing would.
                if (i == 0) throw;
            }
        }
    }

    void post(std::function<void()> task) {
        boost::asio::post(context_, [task = std::move(task)] { run_task(task); });
    }

  private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
};

Pool& worker_pool() {
    static auto* pool = new Pool(worker_count(), kPoolStackBytes);
    return *pool;
}

// Walks hold their worker for as long as they run: on a pool of their own,
// twenty of them leave the worker pool free for the quick commands.
Pool& long_task_pool() {
    static auto* pool = new Pool(worker_count(), kPoolStackBytes);
    return *pool;
}

// Blocking calls wait on the system, not on the processor, so this pool may be
// larger than the worker pool; it too lives until the process ends.
Pool& blocking_pool() {
    static auto* pool = new Pool(std::max<std::size_t>(4, 2 * worker_count()), kPoolStackBytes);
    return *pool;
}

std::atomic<std::size_t> long_work{0};
// Set while this thread runs counted work: the tasks it starts count too, so a
// command that hops between the pools is never seen as ended in between.
thread_local bool in_long_work = false;

// `task` counted from now until it has returned.
std::function<void()> counted(std::function<void()> task) {
    long_work.fetch_add(1);
    return [task = std::move(task)] {
        // Ends the count even when the task throws (the pool's thread goes on).
        struct Done {
            bool outer = in_long_work;
            ~Done() {
                in_long_work = outer;
                long_work.fetch_sub(1);
            }
        } done;
        in_long_work = true;
        task();
    };
}

}  // namespace

void spawn_long_task(std::function<void()> task) {
    long_task_pool().post(counted([task = std::move(task)] {
        // A long command frees its records here, on its own worker, whose
        // malloc arena keeps the freed pages otherwise: ten large scans left
        // hundreds of megabytes resident in an idle program.
        struct GiveBack {
            ~GiveBack() { support::return_free_memory(); }
        } give_back;
        task();
    }));
}

std::size_t running_long_work() {
    return long_work.load();
}

}  // namespace vantrel::shell

// The host layer's pools.
void vantrel::host::spawn_task(std::function<void()> task) {
    if (shell::in_long_work) task = shell::counted(std::move(task));
    shell::worker_pool().post(std::move(task));
}

void vantrel::host::spawn_blocking(std::function<void()> work) {
    shell::blocking_pool().post(shell::counted(std::move(work)));
}
