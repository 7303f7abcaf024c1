/*
 * Makes a new folder for one test and deletes it, with everything in it, when the object is
 * destroyed. The destructor first clears the attributes of every entry, so read-only files do not
 * stop remove_all, and it ignores all errors. Copying is deleted, so only one object ever removes
 * a given folder.
 */
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/random.hpp"

namespace vantrel::testing {

// A fresh folder below the system's temporary folder (or below `base`),
// removed with everything in it (read-only entries included) afterwards.
class WindowsTempFolder {
  public:
    explicit WindowsTempFolder(const std::wstring& prefix, const std::filesystem::path& base = {}) {
        std::array<std::byte, 8> bytes{};
        (void)platform::random_bytes(bytes);
        std::wstring name = prefix;
        // Each byte taken mod 26 picks a letter; byte 200 gives 200 mod 26 = 18, which is 's'.
        for (std::byte b : bytes) name += static_cast<wchar_t>(L'a' + std::to_integer<int>(b) % 26);
        path_ = (base.empty() ? std::filesystem::temp_directory_path() : base) / name;
        std::filesystem::create_directories(path_);
    }
    ~WindowsTempFolder() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    WindowsTempFolder(const WindowsTempFolder&) = delete;
    WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace vantrel::testing
