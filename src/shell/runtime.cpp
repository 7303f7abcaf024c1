#include "shell/runtime.hpp"

#include <algorithm>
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

}  // namespace

void spawn_task(std::function<void()> task) {
    boost::asio::post(worker_pool(), std::move(task));
}

}  // namespace vantrel::shell
