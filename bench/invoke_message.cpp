// Main-thread cost of one incoming invoke message of 100,000 keys (about
// 1.5 MB) without the key, with it, and of a small call, as the window reads
// them (parsed on the channel's reader thread, handled back on the main
// thread): the time of receive() plus that of the task handed back. The line
// "read at once" is the cost when everything runs on the calling thread. Prints
// the median and the slowest of the runs. Standard error gets the channel's
// notes; bench/run discards them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/invoke_channel.hpp"
#include "shell/page_window.hpp"

namespace {

using namespace vantrel;

const std::string key(64, 'k');

class SilentPage final : public shell::PageScripts {
  public:
    std::expected<void, std::string> run_script(std::string) override { return {}; }
    std::string page_url() const override { return "vantrel://localhost/index.html"; }
};

std::string many_keys(bool with_key) {
    std::string text = with_key ? "{\"__invokeKey\":\"" + key + "\",\"__document\":\"d\"" : "{";
    for (int i = 0; i < 100000; ++i) {
        if (with_key || i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The main thread's queue: the task the channel hands back, if any.
class MainQueue {
  public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
        changed_.notify_all();
    }
    std::function<void()> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [this] { return static_cast<bool>(task_); });
        return std::exchange(task_, nullptr);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
};

void print(const char* what, std::size_t bytes, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("invoke message %s (%zu bytes): main thread median %.3f ms, slowest %.3f ms\n",
                what, bytes, ms[ms.size() / 2], ms.back());
}

void measure(const char* what, const std::string& message, int rounds, bool with_reader) {
    auto page = std::make_shared<shell::PageWindow>("main", std::make_shared<SilentPage>());
    shell::InvokeChannel channel(key, page, [](shell::InvokeCall&&) {});
    MainQueue main;
    if (with_reader) {
        channel.read_messages_on(
            std::make_shared<shell::SerialWorker>(),
            [&main](std::function<void()> task) { main.post(std::move(task)); });
    }
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        channel.receive(message);
        double spent = ms_since(start);
        if (with_reader) {
            // Nothing comes back for a message dropped by the cheap checks.
            if (auto task = main.take(std::chrono::milliseconds(200))) {
                start = Clock::now();
                task();
                spent += ms_since(start);
            }
        }
        ms.push_back(spent);
    }
    print(what, message.size(), std::move(ms));
}

}  // namespace

int main() {
    const std::string small = "{\"__invokeKey\":\"" + key +
                              "\",\"__document\":\"d\",\"cmd\":\"get_home_dir_cmd\","
                              "\"callback\":1,\"error\":2}";
    measure("without the key, 100,000 keys", many_keys(false), 21, true);
    measure("with the key, 100,000 keys", many_keys(true), 21, true);
    measure("small call", small, 201, true);
    measure("with the key, 100,000 keys, read at once", many_keys(true), 21, false);
    return 0;
}
