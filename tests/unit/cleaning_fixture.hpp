#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "commands/cleaner/cleaner.hpp"

// A temporary folder for the cleaner tests whose own path the cleaning filter
// does not select: no "tmp", "temp" or "cache" and no protected text in it, so
// that only the names a test makes decide what is selected. The usual /tmp is
// no such place.
namespace vantrel::testing {

class NeutralDir {
  public:
    NeutralDir() {
        std::string bases[] = {"/dev/shm", current_folder(), home_folder()};
        for (const std::string& base : bases) {
            if (base.empty()) continue;
            for (int attempt = 0; attempt < 5 && path_.empty(); ++attempt) {
                std::string pattern = base + "/vantrel-clean-XXXXXX";
                if (::mkdtemp(pattern.data()) == nullptr) break;
                if (commands::cleaner::passes_cleaning_filter(pattern + "/x", "x")) {
                    ::rmdir(pattern.c_str());
                    continue;
                }
                path_ = pattern;
            }
            if (!path_.empty()) break;
        }
    }
    ~NeutralDir() {
        if (path_.empty()) return;
        std::string command = "rm -rf '" + path_ + "'";
        (void)std::system(command.c_str());
    }
    NeutralDir(const NeutralDir&) = delete;
    NeutralDir& operator=(const NeutralDir&) = delete;

    // Empty when no neutral place could be found (the test then skips).
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    static std::string current_folder() {
        char* cwd = ::getcwd(nullptr, 0);
        std::string out = cwd != nullptr ? cwd : "";
        std::free(cwd);
        return out;
    }
    static std::string home_folder() {
        const char* home = std::getenv("HOME");
        return home != nullptr ? home : "";
    }

    std::string path_;
};

}  // namespace vantrel::testing
