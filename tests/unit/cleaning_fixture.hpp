#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/cleaner/cleaner.hpp"
#include "platform/path.hpp"
#include "tree_fixture.hpp"

// A temporary folder for the cleaner tests whose own path the cleaning filter
// does not select: no "tmp", "temp" or "cache" and no protected text in it, so
// that only the names a test makes decide what is selected. The usual
// temporary folder is no such place.
namespace vantrel::testing {

class NeutralDir {
  public:
    NeutralDir() {
        for (const std::filesystem::path& base : bases()) {
            if (base.empty()) continue;
            for (int attempt = 0; attempt < 5 && path_.empty(); ++attempt) {
                const std::filesystem::path candidate = base / tree::fresh_name("vantrel-clean-");
                std::error_code error;
                if (!std::filesystem::create_directory(candidate, error)) {
                    if (error) break;  // no folder can be made here
                    continue;          // the name is taken
                }
                const std::string text = tree::text(candidate);
                if (commands::cleaner::passes_cleaning_filter(platform::join_path(text, "x"),
                                                              "x") ||
                    text.find("ache") != std::string::npos) {
                    std::filesystem::remove(candidate, error);
                    continue;
                }
                path_ = text;
            }
            if (!path_.empty()) break;
        }
    }
    ~NeutralDir() {
        if (!path_.empty()) tree::remove_tree(path_);
    }
    NeutralDir(const NeutralDir&) = delete;
    NeutralDir& operator=(const NeutralDir&) = delete;

    // Empty when no neutral place could be found (the test then skips).
    const std::string& path() const { return path_; }
    // `relative` is written with '/'.
    std::string operator/(const std::string& relative) const {
        return platform::join_path(path_, tree::native_separators(relative));
    }

  private:
    static std::vector<std::filesystem::path> bases() {
        std::vector<std::filesystem::path> out;
#ifdef _WIN32
        const char* home_variable = "USERPROFILE";
#else
        out.emplace_back("/dev/shm");
        const char* home_variable = "HOME";
#endif
        std::error_code error;
        out.push_back(std::filesystem::current_path(error));
        const char* home = std::getenv(home_variable);
        if (home != nullptr) out.push_back(tree::native(home));
        return out;
    }

    std::string path_;
};

}  // namespace vantrel::testing
