/*
 * post appends a task under the mutex and wakes the thread; run takes tasks one at a time and runs
 * each outside the lock, so a task may post more without deadlock; the destructor raises stopping_
 * and joins once the queue is empty.
 */
#include "shell/serial_worker.hpp"

namespace vantrel::shell {

// thread_ is declared last, so the mutex, queue and flag already exist when run starts using them.
SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
}

void SerialWorker::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing is left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace vantrel::shell
