// Folder-walk benchmark: times the walks of analyze_disk_cmd, of a full
// large-file search, of the advanced analysis, of the malware scan with
// progress, of the cleaning scan and of the junk scan against a minimal
// readdir + fstatat walk of the same tree, each walk in a fresh child process
// so that its peak memory is its own.
//
//   bench_walk generate DIR [ENTRIES]   build the tree unless DIR already holds it
//   bench_walk run DIR [ROUNDS [COLD]]  one line per walk and round (bench/walk/run uses this)
//   bench_walk deep DIR [LEVELS]        the cleaning scan and the temp clean of a chain of
//                                       LEVELS folders (default 100,000) made in DIR
//   bench_walk child KIND DIR FD        one timed walk; writes "seconds check" to FD
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/analyzer/analyzer.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/disk_analysis/disk_analysis.hpp"
#include "commands/malware_detector/malware_detector.hpp"
#include "commands/junk_detector/junk_detector.hpp"
#include "platform/folder_listing.hpp"
#include "shell/window.hpp"
#include "walk/folder_walk.hpp"
#include "walk/baseline_walk.hpp"
#include "walk/tree_generator.hpp"

namespace {

using namespace vantrel;

constexpr const char* kMarker = ".vantrel-walk-tree";

// A window that takes every event and shows none, so the progress events are
// built and sent as in the program.
class SilentWindow final : public shell::WindowHost {
  public:
    std::string_view label() const override { return "main"; }
    void deliver_reply(std::uint32_t, std::uint32_t, bool, std::string) override {}
    std::expected<void, std::string> deliver_event(std::string_view, std::string_view,
                                                   const std::string& payload) override {
        delivered += payload.size();
        ++events;
        return {};
    }
    std::size_t delivered = 0;
    std::size_t events = 0;
};

int generate(const std::string& dir, std::uint64_t entries) {
    const std::string marker = dir + "/" + kMarker;
    const std::string wanted = "entries " + std::to_string(entries) + " v1";
    {
        std::ifstream in(marker);
        std::string have;
        if (in && std::getline(in, have) && have == wanted) {
            std::fprintf(stderr, "tree %s is present (%s)\n", dir.c_str(), wanted.c_str());
            return 0;
        }
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        std::fprintf(stderr, "%s exists but holds no tree of %s; remove it first\n", dir.c_str(),
                     wanted.c_str());
        return 1;
    }
    std::fprintf(stderr, "generating %s (%llu entries)...\n", dir.c_str(),
                 static_cast<unsigned long long>(entries));
    bench::TreeInfo tree;
    if (!bench::generate_tree(dir, entries, tree)) {
        std::fprintf(stderr, "generating %s failed: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    std::ofstream(marker) << wanted << "\n"
                          << tree.entries << " entries, " << tree.large_files_within_depth4
                          << " large files within depth 4\n";
    std::fprintf(stderr, "generated %llu entries\n", static_cast<unsigned long long>(tree.entries));
    return 0;
}

// The system's listings, used from the walk's thread alone: today's one-thread
// walk of the same scan.
class OneThreadSource final : public platform::SystemListingSource {
  public:
    bool shared_by_threads() const override { return false; }
};

// The baselines' bounds, by name.
bench::BaselineLimits limits_of(const std::string& baseline) {
    if (baseline == "baseline_advanced") return {10, 50'000};
    if (baseline == "baseline_malware") return {15, 100'000};
    if (baseline == "baseline_full") return {0xFFFFFFFFu, 0};
    if (baseline == "baseline_junk") return {8, 50'000};
    return {3, 0};
}

// One walk of the scan `kind` over `source`.
std::uint64_t scan(const std::string& kind, const std::string& dir,
                   platform::ListingSource& source) {
    shell::Window window = std::make_shared<SilentWindow>();
    if (kind == "cleaning_scan") {
        return commands::cleaner::scan_directory_for_cleaning(source, dir, true, "temp")
            .value()
            .count;
    }
    if (kind == "junk_scan") {
        const auto result =
            commands::junk_detector::scan_for_junk(source, window, dir, std::nullopt);
        return result ? result->junk_files.size() : 0;
    }
    if (kind == "analyze_disk")
        return commands::analyzer::count_large_files(source, dir).value().count;
    if (kind == "large_files") {
        const auto files =
            commands::analyzer::find_large_files_in(source, dir, 4'294'967'295u, &window);
        return files ? files->size() : 0;
    }
    if (kind == "advanced") {
        commands::disk_analysis::FileTypeMap types;
        std::vector<commands::disk_analysis::FolderStats> folders;
        std::uint32_t hidden_count = 0, entries = 0;
        std::uint64_t hidden_size = 0;
        (void)commands::disk_analysis::walk_disk_tree(source, window, dir, types, folders,
                                                      hidden_count, hidden_size, entries, 0);
        return hidden_count;
    }
    return commands::malware_detector::scan_for_malware_with_progress(source, window, dir, 100)
        .value()
        .size();
}

// One walk, timed from its start to its end (process start excluded).
int child(const std::string& kind, const std::string& dir, int out_fd) {
    std::uint64_t check = 0;
    const auto start = std::chrono::steady_clock::now();
    if (kind.starts_with("parallel_")) {
        const auto t = bench::parallel_baseline_walk(dir.c_str(), limits_of(kind.substr(9)),
                                                     static_cast<unsigned>(walk::scan_threads()));
        check = t.entries;
    } else if (kind.ends_with("_sequential")) {
        OneThreadSource source;
        check = scan(kind.substr(0, kind.size() - 11), dir, source);
    } else if (kind == "baseline4") {
        // The profile walks: entries to depth 4, folders at depth 4 not listed.
        const auto t = bench::baseline_walk(dir.c_str(), {3, 0});
        check = t.large_count * 1'000'003 + t.entries;
    } else if (kind == "baseline_advanced") {
        // The advanced analysis' bounds: listed to depth 10, descent while < 50,000.
        const auto t = bench::baseline_walk(dir.c_str(), {10, 50'000});
        check = t.entries;
    } else if (kind == "baseline_malware") {
        // The malware scan with progress: listed to depth 15, descent while < 100,000.
        const auto t = bench::baseline_walk(dir.c_str(), {15, 100'000});
        check = t.entries;
    } else if (kind == "baseline_full") {
        // The cleaning scan walks without limits.
        const auto t = bench::baseline_walk(dir.c_str(), {0xFFFFFFFFu, 0});
        check = t.entries;
    } else if (kind == "baseline_junk") {
        // The junk scan's whole-root pass: listed to depth 8, descent while
        // the counter is below 50,000.
        const auto t = bench::baseline_walk(dir.c_str(), {8, 50'000});
        check = t.entries;
    } else if (kind == "clean_temp") {
        // Removes the tree: only the deep chain is given to it.
        ::setenv("TEMP", dir.c_str(), 1);
        const auto result = commands::cleaner::clean_temp_files();
        check = result ? result->files_deleted : 0;
    } else if (kind == "cleaning_scan") {
        // Only the temp category has a folder: the tree.
        ::setenv("TEMP", dir.c_str(), 1);
        ::unsetenv("APPDATA");
        ::unsetenv("LOCALAPPDATA");
        shell::Window window = std::make_shared<SilentWindow>();
        const auto results = commands::cleaner::scan_for_cleaning(window);
        check = results ? results->total_files : 0;
    } else if (kind == "junk_scan") {
        // Beside the tree the scan also walks its fixed places (/var/log); the
        // user's trash is left out so the figure does not depend on it.
        platform::SystemListingSource source;
        shell::Window window = std::make_shared<SilentWindow>();
        const auto result =
            commands::junk_detector::scan_for_junk(source, window, dir, std::nullopt);
        check = result ? result->junk_files.size() : 0;
    } else if (kind == "analyze_disk") {
        platform::SystemListingSource source;
        const auto t = commands::analyzer::count_large_files(source, dir);
        check = t ? t->count : 0;
    } else if (kind == "large_files") {
        platform::SystemListingSource source;
        shell::Window window = std::make_shared<SilentWindow>();
        const auto files =
            commands::analyzer::find_large_files_in(source, dir, 4'294'967'295u, &window);
        check = files ? files->size() : 0;
    } else if (kind == "advanced") {
        shell::Window window = std::make_shared<SilentWindow>();
        const auto analysis = commands::disk_analysis::analyze_disk_advanced(window, dir);
        check = analysis ? analysis->hidden_files_count : 0;
    } else if (kind == "malware_scan") {
        auto silent = std::make_shared<SilentWindow>();
        shell::Window window = silent;
        const auto found =
            commands::malware_detector::scan_for_malware_with_progress(window, dir, 100);
        check = silent->events;  // one per 100 entries
        (void)found;
    } else {
        std::fprintf(stderr, "unknown walk %s\n", kind.c_str());
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string line = std::to_string(seconds) + " " + std::to_string(check) + "\n";
    return ::write(out_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

struct Run {
    double seconds = 0;
    std::uint64_t check = 0;
    double peak_mb = 0;
};

// Runs one walk in a fresh process of this program.
bool run_child(const std::string& self, const std::string& kind, const std::string& dir, Run& run) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::freopen("/dev/null", "w", stdout);  // the commands' console lines
        const std::string fd_text = std::to_string(fds[1]);
        ::execl(self.c_str(), self.c_str(), "child", kind.c_str(), dir.c_str(), fd_text.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    unsigned long long check = 0;
    if (std::sscanf(output.c_str(), "%lf %llu", &run.seconds, &check) != 2) return false;
    run.check = check;
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Drops the page cache (root, and a /proc that allows it); false where it cannot.
bool drop_caches() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "3", 1) == 1;
    ::close(fd);
    return ok;
}

int run_all(const std::string& self, const std::string& dir, int rounds, int cold_rounds) {
    struct Pair {
        const char* name;
        const char* walk;
        const char* baseline;
    };
    const Pair pairs[] = {
        {"analyze_disk", "analyze_disk", "baseline4"},
        {"large_files", "large_files", "baseline4"},
        {"advanced", "advanced", "baseline_advanced"},
        {"malware_scan", "malware_scan", "baseline_malware"},
        {"cleaning_scan", "cleaning_scan", "baseline_full"},
        {"junk_scan", "junk_scan", "baseline_junk"},
    };
    Run warm;
    if (!run_child(self, "baseline4", dir, warm)) {  // warms the cache
        std::fprintf(stderr, "the baseline walk of %s failed\n", dir.c_str());
        return 1;
    }
    int status = 0;
    for (const Pair& pair : pairs) {
        std::vector<double> walk_times, base_times;
        double walk_peak = 0, base_peak = 0;
        std::uint64_t walk_check = 0, base_check = 0;
        for (int round = 0; round < rounds; ++round) {
            Run base, walk;
            if (!run_child(self, pair.baseline, dir, base) ||
                !run_child(self, pair.walk, dir, walk)) {
                std::fprintf(stderr, "walk %s failed\n", pair.name);
                return 1;
            }
            base_times.push_back(base.seconds);
            walk_times.push_back(walk.seconds);
            base_peak = std::max(base_peak, base.peak_mb);
            walk_peak = std::max(walk_peak, walk.peak_mb);
            walk_check = walk.check;
            base_check = base.check;
        }
        const double walk_s = median(walk_times);
        const double base_s = median(base_times);
        std::printf("walk %s: %.2f s, %.2fx baseline, peak %.0f MB\n", pair.name, walk_s,
                    walk_s / base_s, walk_peak);
        std::fflush(stdout);
        std::fprintf(stderr, "  baseline (%s): %.3f s, peak %.0f MB; walk %.3f s; median of %d\n",
                     pair.baseline, base_s, base_peak, walk_s, rounds);
        // The depth-4 walks must find what the baseline finds.
        if (std::strcmp(pair.baseline, "baseline4") == 0 && walk_check != base_check / 1'000'003) {
            std::fprintf(stderr, "  MISMATCH: %llu large files, the baseline saw %llu\n",
                         static_cast<unsigned long long>(walk_check),
                         static_cast<unsigned long long>(base_check / 1'000'003));
            status = 1;
        }
        // The malware scan must count the entries the baseline counts.
        if (std::strcmp(pair.baseline, "baseline_malware") == 0 && walk_check != base_check / 100) {
            std::fprintf(stderr,
                         "  MISMATCH: %llu progress events, the baseline saw %llu entries\n",
                         static_cast<unsigned long long>(walk_check),
                         static_cast<unsigned long long>(base_check));
            status = 1;
        }
    }
    // The same scans against the parallel baseline and today's one-thread walk,
    // with the cache warm, then dropped before each run where the machine lets
    // this program drop it.
    for (const bool cold : {false, true}) {
        if (cold && !drop_caches()) {
            std::printf("walk (cold): skipped, the page cache cannot be dropped here\n");
            break;
        }
        const int round_count = cold ? cold_rounds : rounds;
        for (const Pair& pair : pairs) {
            const std::string parallel = std::string("parallel_") + pair.baseline;
            const std::string sequential = std::string(pair.walk) + "_sequential";
            std::vector<double> walk_times, parallel_times, sequential_times;
            double walk_peak = 0;
            for (int round = 0; round < round_count; ++round) {
                Run walk, base, seq;
                const bool ok = (!cold || drop_caches()) && run_child(self, parallel, dir, base) &&
                                (!cold || drop_caches()) && run_child(self, pair.walk, dir, walk) &&
                                (!cold || drop_caches()) && run_child(self, sequential, dir, seq);
                if (!ok) {
                    std::fprintf(stderr, "walk %s failed\n", pair.name);
                    return 1;
                }
                walk_times.push_back(walk.seconds);
                parallel_times.push_back(base.seconds);
                sequential_times.push_back(seq.seconds);
                walk_peak = std::max(walk_peak, walk.peak_mb);
            }
            const double walk_s = median(walk_times);
            std::printf("walk %s (%s): %.2f s, %.2fx parallel baseline, %.2fx faster than "
                        "sequential, peak %.0f MB\n",
                        pair.name, cold ? "cold" : "warm", walk_s,
                        walk_s / median(parallel_times), median(sequential_times) / walk_s,
                        walk_peak);
            std::fflush(stdout);
        }
    }
    return status;
}

// A chain of `levels` folders named "d" below `dir`, made relative to each new
// folder since its path outgrows PATH_MAX.
bool make_chain(const std::string& dir, int levels) {
    if (::mkdir(dir.c_str(), 0755) != 0) return false;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int next = bench::make_folder(fd, "d");
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The deep-tree line: the cleaning scan, then the clean that removes the chain.
int run_deep(const std::string& self, const std::string& dir, int levels) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        std::fprintf(stderr, "%s exists; remove it first\n", dir.c_str());
        return 1;
    }
    if (!make_chain(dir, levels)) {
        std::fprintf(stderr, "making the chain in %s failed: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    Run scan, clean;
    const bool ok = run_child(self, "cleaning_scan", dir, scan) &&
                    run_child(self, "clean_temp", dir, clean);
    // What the clean left (nothing, when it worked).
    (void)std::system(("rm -rf '" + dir + "'").c_str());
    if (!ok) {
        std::fprintf(stderr, "the deep chain walks failed\n");
        return 1;
    }
    std::printf("walk deep chain (%d levels): cleaning scan %.2f s, peak %.0f MB; clean %.2f s, "
                "peak %.0f MB\n",
                levels, scan.seconds, scan.peak_mb, clean.seconds, clean.peak_mb);
    return 0;
}

// This program's own file, which the walks run from in fresh processes.
std::string self_path() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length <= 0 ? std::string() : std::string(self, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "generate") {
        return generate(args[1], args.size() > 2 ? std::stoull(args[2]) : 1'000'000);
    }
    if (args.size() >= 2 && args[0] == "run") {
        return run_all(self_path(), args[1], args.size() > 2 ? std::stoi(args[2]) : 5,
                       args.size() > 3 ? std::stoi(args[3]) : 1);
    }
    if (args.size() >= 2 && args[0] == "deep") {
        return run_deep(self_path(), args[1], args.size() > 2 ? std::stoi(args[2]) : 100'000);
    }
    if (args.size() == 4 && args[0] == "child") return child(args[1], args[2], std::stoi(args[3]));
    std::fprintf(stderr,
                 "usage: %s generate DIR [ENTRIES] | run DIR [ROUNDS] | deep DIR [LEVELS] | "
                 "child KIND DIR FD\n",
                 argv[0]);
    return 2;
}
