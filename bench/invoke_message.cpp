// Main-thread cost of one incoming invoke message: InvokeChannel::receive on a
// message of 100,000 keys (about 1.1 MB) without the key, with it, and on a
// small call. Prints one line per case: the median and the slowest of the runs.
// Standard error gets the channel's notes; bench/run discards them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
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

void measure(const char* what, const std::string& message, int rounds) {
    auto page = std::make_shared<shell::PageWindow>("main", std::make_shared<SilentPage>());
    shell::InvokeChannel channel(key, page, [](shell::InvokeCall&&) {});
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        channel.receive(message);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("invoke message %s (%zu bytes): median %.3f ms, slowest %.3f ms\n", what,
                message.size(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main() {
    const std::string small = "{\"__invokeKey\":\"" + key +
                              "\",\"__document\":\"d\",\"cmd\":\"get_home_dir_cmd\","
                              "\"callback\":1,\"error\":2}";
    measure("without the key, 100,000 keys", many_keys(false), 21);
    measure("with the key, 100,000 keys", many_keys(true), 21);
    measure("small call", small, 201);
    return 0;
}
