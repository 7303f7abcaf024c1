#include "shell/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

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

std::atomic<std::size_t> long_work{0};
// Set while this thread runs counted work: the tasks it starts count too, so a
// command that hops between the pools is never seen as ended in between.
thread_local bool in_long_work = false;

// `task` counted from now until it has returned.
std::function<void()> counted(std::function<void()> task) {
    long_work.fetch_add(1);
    return [task = std::move(task)] {
        const bool outer = in_long_work;
        in_long_work = true;
        task();
        in_long_work = outer;
        long_work.fetch_sub(1);
    };
}

}  // namespace

void spawn_long_task(std::function<void()> task) {
    boost::asio::post(long_task_pool(), counted(std::move(task)));
}

std::size_t running_long_work() {
    return long_work.load();
}

}  // namespace vantrel::shell

// The host layer's pools.
void vantrel::host::spawn_task(std::function<void()> task) {
    if (shell::in_long_work) task = shell::counted(std::move(task));
    boost::asio::post(shell::worker_pool(), std::move(task));
}

void vantrel::host::spawn_blocking(std::function<void()> work) {
    boost::asio::post(shell::blocking_pool(), shell::counted(std::move(work)));
}
