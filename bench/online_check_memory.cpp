// Resident memory of four online checks of one 900 MB (sparse) file at once
// against a service on 127.0.0.1 that reads every byte and answers clean: the
// peak of this whole process (VmHWM), service and all. Prints one line:
//   online check memory (4 x 900 MB): peak 80 MB
// The checks' console lines are dropped: standard output is the result alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "commands/virus_scanner/virus_scanner.hpp"
#include "disk_fixture.hpp"
#include "fake_service.hpp"
#include "resident_memory.hpp"
#include "host/task.hpp"

int main() {
    namespace testing = vantrel::testing;
    namespace virus_scanner = vantrel::commands::virus_scanner;
    constexpr std::uint64_t kSize = 900'000'000;
    constexpr int kChecks = 4;

    testing::FakeService service(
        [](const testing::ReceivedRequest& request) {
            const std::string body =
                request.body_size > kSize ? R"({"CleanResult":true})" : R"({"short":true})";
            return testing::Reply{testing::http_response(200, "OK", body)};
        },
        nullptr, 0);
    testing::TempDir dir;
    const std::string path = dir / "large.bin";
    testing::make_file(path, kSize);
    testing::ScopedEnv base("CLOUDMERSIVE_BASE_URL", service.base_url());
    testing::ScopedEnv key("CLOUDMERSIVE_API_KEY", "bench");
    for (const char* proxy : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
        ::unsetenv(proxy);
    }

    const int result = ::dup(STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);

    std::vector<std::thread> checks;
    std::vector<bool> clean(kChecks, false);
    for (int i = 0; i < kChecks; ++i) {
        checks.emplace_back([&, i] {
            const auto report =
                vantrel::host::wait_for(virus_scanner::get_virus_scan_report(path));
            clean[i] = report && report->is_clean;
        });
    }
    for (auto& check : checks) check.join();
    for (int i = 0; i < kChecks; ++i) {
        if (!clean[i]) {
            std::fprintf(stderr, "online check %d did not answer clean\n", i);
            return 1;
        }
    }
    const double peak_mb = static_cast<double>(testing::resident_kib("VmHWM")) / 1024.0;
    ::dprintf(result, "online check memory (%d x 900 MB): peak %.0f MB\n", kChecks, peak_mb);
    return 0;
}
