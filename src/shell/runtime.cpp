#include "shell/runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

#include "support/memory_release.hpp"

namespace vantrel::shell {
namespace {

std::size_t worker_count() {
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

boost::asio::thread_pool& worker_pool() {
    // Created on first use and never destroyed: running tasks end with the process.
    static auto* pool = new boost::asio::thread_pool(worker_count());
    return *pool;
}

// Walks hold their worker for as long as they run: on a pool of their own,
// twenty of them leave the worker pool free for the quick commands.
boost::asio::thread_pool& long_task_pool() {
    static auto* pool = new boost::asio::thread_pool(worker_count());
    return *pool;
}

// Blocking calls wait on the system, not on the processor, so this pool may be
// larger than the worker pool; it too lives until the process ends.
boost::asio::thread_pool& blocking_pool() {
    static auto* pool = new boost::asio::thread_pool(std::max<std::size_t>(4, 2 * worker_count()));
    return *pool;
}

}  // namespace

void spawn_long_task(std::function<void()> task) {
    boost::asio::post(long_task_pool(), [task = std::move(task)] {
        task();
        // A long command frees its records here, on its own worker, whose
        // malloc arena keeps the freed pages otherwise: ten large scans left
        // hundreds of megabytes resident in an idle program.
        support::return_free_memory();
    });
}

}  // namespace vantrel::shell

// The host layer's pools.
void vantrel::host::spawn_task(std::function<void()> task) {
    boost::asio::post(shell::worker_pool(), std::move(task));
}

void vantrel::host::spawn_blocking(std::function<void()> work) {
    boost::asio::post(shell::blocking_pool(), std::move(work));
}
