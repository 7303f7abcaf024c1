/*
 * Lets concurrent callers share one processor-load reading. join adds a caller's waiter and
 * reports whether that caller must run the reading. finish then hands the figure to every waiter
 * gathered in the meantime. share blocks a thread on a future, and Shared does the same for a
 * coroutine.
 */
#include "commands/optimizer/load_readings.hpp"

#include <future>
#include <memory>

#include "host/blocking.hpp"

namespace vantrel::commands::optimizer {

bool LoadReadings::join(Waiter waiter) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(std::move(waiter));
    // Only the caller that turns running_ on becomes the leader.
    if (running_) return false;
    running_ = true;
    return true;
}

void LoadReadings::finish(double figure) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(mutex_);
        // Waiters are called outside the lock and after running_ is off, so a call that comes now
        // starts a fresh reading.
        waiters.swap(waiters_);
        running_ = false;
    }
    for (Waiter& waiter : waiters) waiter(figure);
}

std::size_t LoadReadings::waiting() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

double LoadReadings::share(const Reading& read) {
    auto promise = std::make_shared<std::promise<double>>();
    auto figure = promise->get_future();
    if (join([promise](double value) { promise->set_value(value); })) finish(read());
    return figure.get();
}

void LoadReadings::Shared::await_suspend(std::coroutine_handle<> waiting) {
    // Once the waiter is in, another thread may resume the coroutine and free
    // this object: take what is needed first, and touch nothing of it after.
    LoadReadings* readings = readings_;
    Reading read = std::move(read_);
    double* figure = &figure_;
    const bool lead = readings->join([figure, waiting](double value) {
        *figure = value;
        // The coroutine resumes on the worker pool, not on the thread that ran finish.
        host::spawn_task([waiting] { waiting.resume(); });
    });
    if (lead) {
        host::spawn_blocking([readings, read = std::move(read)] { readings->finish(read()); });
    }
}

LoadReadings& process_load_readings() {
    static LoadReadings readings;
    return readings;
}

}  // namespace vantrel::commands::optimizer
