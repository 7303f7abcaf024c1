#pragma once

#include <coroutine>
#include <functional>
#include <mutex>
#include <vector>

// The processor-load reading, one at a time. The optimizer view asks for the
// load every 3 s whether or not its last answer came, and one reading can take
// seconds (a busy or starting WMI service). A call that comes while a reading
// runs starts none of its own: it waits for that reading and takes its figure,
// so slow readings never pile up. This is the one piece of state that the
// optimizer's calls share, and the reason it exists; it holds nothing but the
// waiters of the reading that runs.
namespace vantrel::commands::optimizer {

class LoadReadings {
  public:
    using Reading = std::function<double()>;

    // The figure of the reading that runs now, or of `read`, run on this
    // thread when none runs. Blocks until that reading has ended.
    double share(const Reading& read);

    // `co_await readings.shared(read)`: as `share`, but `read` runs on the
    // blocking pool and the awaiting coroutine holds no thread while it waits;
    // it resumes on the worker pool.
    class Shared {
      public:
        Shared(LoadReadings& readings, Reading read)
            : readings_(&readings), read_(std::move(read)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        double await_resume() const noexcept { return figure_; }

      private:
        LoadReadings* readings_;
        Reading read_;
        double figure_ = 0.0;
    };
    Shared shared(Reading read) { return Shared(*this, std::move(read)); }

    // The calls that wait for the reading that runs now (0 when none runs).
    std::size_t waiting();

  private:
    using Waiter = std::function<void(double)>;

    // Adds a waiter for the running reading; true when none ran, so that the
    // caller must run one and hand its figure to `finish`.
    bool join(Waiter waiter);
    void finish(double figure);

    std::mutex mutex_;
    bool running_ = false;
    std::vector<Waiter> waiters_;
};

// The readings of this process, which every command shares.
LoadReadings& process_load_readings();

}  // namespace vantrel::commands::optimizer
