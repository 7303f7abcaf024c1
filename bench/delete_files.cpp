// Path-deletion benchmark: delete_files_cmd's loop, which opens every folder
// below the home (or the root) relative to the one before it, against a plain
// stat + unlink of each path text, over the same number of fresh files.
//
//   bench_delete_files [PATHS] [DEPTH] [ROUNDS]
// prints one line per form, for paths inside the home folder and outside it:
//   delete_files 20000 paths 8 deep, inside home: 0.210 s, 1.32x baseline
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/analyzer/analyzer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// `count` empty files in a folder `depth` levels below `root`.
std::vector<std::string> make_files(const std::string& root, int depth, int count) {
    std::string folder = root;
    for (int i = 0; i < depth; ++i) {
        folder += "/level" + std::to_string(i);
        ::mkdir(folder.c_str(), 0755);
    }
    std::vector<std::string> paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + "/f" + std::to_string(i));
        const int fd = ::open(paths.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return paths;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int depth = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    char pattern[] = "/tmp/vantrel-bench-delete-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string root = pattern;
    const std::string home = root + "/home";
    ::mkdir(home.c_str(), 0755);

    int status = 0;
    for (const bool inside_home : {true, false}) {
        ::setenv("HOME", inside_home ? home.c_str() : "/nonexistent", 1);
        std::vector<double> measured;
        std::vector<double> baseline;
        for (int round = 0; round < rounds; ++round) {
            auto paths = make_files(home, depth, count);
            auto start = Clock::now();
            const auto result = vantrel::commands::analyzer::delete_files(paths);
            measured.push_back(seconds_since(start));
            if (result.deleted != static_cast<std::uint32_t>(count)) status = 1;

            paths = make_files(home, depth, count);
            start = Clock::now();
            for (const std::string& path : paths) {
                struct stat info {};
                if (::stat(path.c_str(), &info) == 0) ::unlink(path.c_str());
            }
            baseline.push_back(seconds_since(start));
        }
        const double ours = median(measured);
        std::printf("delete_files %d paths %d deep, %s: %.3f s, %.2fx baseline\n", count, depth,
                    inside_home ? "inside home" : "outside home", ours, ours / median(baseline));
    }
    const std::string command = "rm -rf '" + root + "'";
    (void)std::system(command.c_str());
    return status;
}
