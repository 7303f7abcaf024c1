// Paths far beyond MAX_PATH on the Windows backend: the large-file search of the
// profile folder and the threat scan find files at 400 and 1,000 characters
// through the real dispatcher (the scan's digest reads them too), and every
// path call of the platform layer reaches such a file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "regular_file_text.hpp"
#include "known_digests.hpp"
#include "platform/file_digest.hpp"
#include "platform/folder_listing.hpp"
#include "platform/fs.hpp"
#include "platform/profile.hpp"
#include "platform/read_file.hpp"
#include "platform/volume.hpp"
#include "platform/windows/wide.hpp"
#include "recording_window.hpp"
#include "temp_folder.hpp"
#include "verbatim_tree.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using platform::windows::to_wide;
using shell::Json;

constexpr std::uint64_t kLargeSize = 100'000'001;
constexpr std::size_t kLongestName = 250;

// Names for `count` components below `base` (the last one starts with
// `starting` and ends with `ending`) that bring the whole path to exactly
// `total` characters.
std::vector<std::string> names_for(std::size_t base, std::size_t total, std::size_t count,
                                   std::string_view starting, std::string_view ending) {
    const std::size_t room = total - base - count;  // one separator before each
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = room / count + (i + 1 == count ? room % count : 0);
        std::string name(length, static_cast<char>('a' + i));
        if (i + 1 == count) {
            name.replace(0, starting.size(), starting);
            name.replace(length - ending.size(), ending.size(), ending);
        }
        names.push_back(name);
    }
    return names;
}

// Below the profile folder (depth 1): a fixture folder whose name is long
// enough that a file of 1,000 characters still lies within the large-file
// search's depth 4.
class WindowsLongPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        auto home = platform::profile_folder();
        ASSERT_TRUE(home.has_value());
        const std::wstring prefix = L"vantrel-long-" + std::wstring(220, L'p');
        folder_ = std::make_unique<testing::WindowsTempFolder>(
            prefix, fs::path(testing::verbatim(std::string_view(*home))));
        root_ =
            platform::windows::from_wide(folder_->path().wstring()).substr(4);  // without "\\?\"
        ASSERT_GT(root_.size(), 240u);
    }

    // Two folders (depths 2 and 3, the first one's name starting with `tag`)
    // and, at depth 4, a file `total` characters long named `starting`...`ending`
    // holding `content` (grown to `size`).
    std::string make_deep_file(std::size_t total, std::string_view tag, std::string_view starting,
                               std::string_view ending, std::string_view content,
                               std::uint64_t size = 0) {
        auto names = names_for(root_.size(), total, 3, starting, ending);
        names[0].replace(0, tag.size(), tag);
        std::string path = root_;
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            path += "\\" + names[i];
            testing::make_folder(to_wide(path));
        }
        path += "\\" + names.back();
        EXPECT_EQ(path.size(), total);
        EXPECT_LE(names.back().size(), kLongestName);
        EXPECT_TRUE(testing::make_file(to_wide(path), content, size)) << path.size();
        return path;
    }

    std::unique_ptr<testing::WindowsTempFolder> folder_;
    std::string root_;
    std::shared_ptr<testing::RecordingWindow> window = std::make_shared<testing::RecordingWindow>();
};

TEST_F(WindowsLongPaths, LargeFileSearchAndThreatScanFindFilesAt400And1000Characters) {
    std::vector<std::string> large, threats;
    for (const std::size_t total : {400u, 1000u}) {
        const std::string tag = std::to_string(total);
        large.push_back(make_deep_file(total, tag, "", ".bin", "", kLargeSize));
        // A stem that starts with "svchost" and goes on after a dash.
        threats.push_back(make_deep_file(total, tag + "t", "svchost-", ".exe", "abc"));
    }

    auto found = testing::invoke(window, "find_large_files_cmd", {{"limit", 1000}});
    ASSERT_TRUE(found.success) << found.value.dump();
    std::vector<std::string> large_found;
    for (const Json& file : found.value) {
        if (file["path"].get<std::string>().starts_with(root_)) {
            large_found.push_back(file["path"]);
            EXPECT_EQ(file["size"], kLargeSize);
        }
    }
    // Equal sizes keep the walk's order, which is the file system's.
    std::sort(large_found.begin(), large_found.end());
    std::sort(large.begin(), large.end());
    EXPECT_EQ(large_found, large);

    auto scanned =
        testing::invoke(window, "scan_for_malware_cmd", {{"rootPath", root_}, {"limit", 100}});
    ASSERT_TRUE(scanned.success) << scanned.value.dump();
    std::vector<std::string> threats_found;
    for (const Json& file : scanned.value) {
        threats_found.push_back(file["path"]);
        EXPECT_EQ(file["threat_level"], "critical") << file.dump();
        EXPECT_EQ(file["hash"], testing::kAbcDigest) << file.dump();
    }
    std::sort(threats_found.begin(), threats_found.end());
    std::sort(threats.begin(), threats.end());
    EXPECT_EQ(threats_found, threats);
}

TEST_F(WindowsLongPaths, EveryPathCallReachesAFileOf1000Characters) {
    const std::string file = make_deep_file(1000, "", "", "f.txt", "abc");
    const std::string folder = file.substr(0, file.rfind('\\'));

    auto info = platform::metadata(file);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->size, 3u);
    auto itself = platform::symlink_metadata(folder);
    ASSERT_TRUE(itself.has_value()) << itself.error();
    EXPECT_EQ(itself->kind, platform::EntryKind::folder);
    EXPECT_EQ(testing::regular_file_text(file), "abc");
    EXPECT_TRUE(platform::sha256_of_regular_file(file, 10).has_value());
    EXPECT_TRUE(platform::volume_space(folder).has_value());

    platform::SystemListingSource source;
    auto listing = source.open(folder);
    ASSERT_TRUE(listing.has_value()) << listing.error().text;
    platform::ListedEntry entry;
    ASSERT_EQ((*listing)->next(entry), platform::ListStep::entry);
    EXPECT_EQ(std::string(entry.name), file.substr(folder.size() + 1));
    EXPECT_EQ(entry.info.size, 3u);
    EXPECT_EQ((*listing)->next(entry), platform::ListStep::end);
    listing->reset();

    EXPECT_EQ(platform::remove_file(file), (std::expected<void, std::string>{}));
    EXPECT_FALSE(testing::exists(to_wide(file)));
    EXPECT_EQ(platform::remove_empty_folder(folder), (std::expected<void, std::string>{}));
    EXPECT_FALSE(testing::exists(to_wide(folder)));
}

TEST_F(WindowsLongPaths, ARelativePathBeyondTheLimitIsMadeFullFromTheCurrentFolder) {
    const std::string file = make_deep_file(700, "", "", "r.txt", "abcd");
    const std::string parent = root_.substr(0, root_.rfind('\\'));
    const fs::path saved = fs::current_path();
    ASSERT_TRUE(::SetCurrentDirectoryW(to_wide(parent).c_str()));
    auto info = platform::metadata(file.substr(parent.size() + 1));
    ::SetCurrentDirectoryW(saved.c_str());
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->size, 4u);
}

}  // namespace
}  // namespace vantrel
