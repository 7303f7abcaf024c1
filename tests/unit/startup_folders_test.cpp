/*
 * Checks which system autostart folders come from XDG_CONFIG_DIRS, and what
 * scan_autostart_entries_cmd reports for every entry in them. The scan is checked against
 * hand-built records in directory listing order. Each record gives path, size and content digest,
 * with a null digest for entries that are not regular files or are too big.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "platform/places.hpp"
#include "recording_window.hpp"

namespace vantrel {
namespace {

using shell::Json;
using testing::invoke;
using testing::make_dir;
using testing::make_file;
using testing::RecordingWindow;
using testing::ScopedEnv;

// Expected digest of the three-byte file app.desktop written below.
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Only the first two absolute entries count. Relative and empty entries are skipped and not
// counted, and a trailing '/' is dropped. Unset or empty falls back to /etc/xdg/autostart, while
// ":" gives no folder at all.
TEST(StartupFolders, FirstTwoAbsoluteEntriesOfXdgConfigDirs) {
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases{
        {std::nullopt, {"/etc/xdg/autostart"}},
        {"", {"/etc/xdg/autostart"}},
        {"/a:/b:/c", {"/a/autostart", "/b/autostart"}},
        {"/a/:/b", {"/a/autostart", "/b/autostart"}},
        {"/only", {"/only/autostart"}},
        {"relative::/x:/y:/z", {"/x/autostart", "/y/autostart"}},
        {":", {}},
    };
    for (const Case& c : cases) {
        ScopedEnv env("XDG_CONFIG_DIRS", c.value);
        EXPECT_EQ(platform::all_users_startup_folders(), c.folders) << c.value.value_or("(unset)");
    }
}

// Expected record of one entry. Only path, size and digest differ between entries, and a null
// digest means none was taken.
Json startup_record(const std::string& path, std::uint64_t size, const Json& hash) {
    return Json{{"path", path},
                {"threat_level", "medium"},
                {"threat_type", "autostart"},
                {"reason", "Startup program"},
                {"size", size},
                {"hash", hash},
                {"is_autostart", true}};
}

// The third folder is never scanned, since only two count. The subfolder is reported as one entry
// and is not searched.
TEST(StartupFolders, EveryEntryOfBothFoldersInListingOrder) {
    testing::TempDir dir;
    for (const char* name : {"first", "first/autostart", "second", "second/autostart", "third",
                             "third/autostart", "first/autostart/sub"}) {
        make_dir(dir / name);
    }
    const std::string first = dir / "first/autostart";
    const std::string second = dir / "second/autostart";
    std::ofstream(first + "/app.desktop", std::ios::binary) << "abc";
    make_file(first + "/desktop.ini", 0);
    make_file(first + "/sub/inner.desktop", 1);
    testing::make_link(first + "/app.desktop", first + "/shortcut");
    testing::make_fifo(second + "/pipe");
    make_file(second + "/big", 10'485'760);
    make_file(dir / "third/autostart/never", 1);

    ScopedEnv env("XDG_CONFIG_DIRS", dir / "first:" + dir / "second:" + dir / "third");
    auto window = std::make_shared<RecordingWindow>();
    auto reply = invoke(window, "scan_autostart_entries_cmd");
    ASSERT_TRUE(reply.success) << reply.value;

    // Expected digest of the empty desktop.ini.
    const Json digest_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const auto record_for = [&](const std::string& folder, const std::string& name) {
        const std::string path = folder + "/" + name;
        if (name == "app.desktop") return startup_record(path, 3, kAbcDigest);
        if (name == "desktop.ini") return startup_record(path, 0, digest_empty);
        // A link's own size; its digest is its target's.
        if (name == "shortcut") return startup_record(path, first.size() + 12, kAbcDigest);
        if (name == "sub") {
            struct stat info {};
            ::lstat(path.c_str(), &info);
            // A folder's size is whatever lstat reports for it, and it has no digest.
            return startup_record(path, static_cast<std::uint64_t>(info.st_size), nullptr);
        }
        if (name == "pipe") return startup_record(path, 0, nullptr);
        // The fifo and the 10,485,760-byte file get no digest. The fifo's size is 0.
        return startup_record(path, 10'485'760, nullptr);  // big
    };
    Json expected = Json::array();
    for (const auto& name : testing::listing_order(first))
        expected.push_back(record_for(first, name));
    for (const auto& name : testing::listing_order(second)) {
        expected.push_back(record_for(second, name));
    }
    // Four entries in the first folder and two in the second.
    EXPECT_EQ(expected.size(), 6u);
    // Compared as dumped text, so field order and listing order must match as well.
    EXPECT_EQ(reply.value.dump(), expected.dump());
}

// A missing folder and a path that is a file are skipped without error, giving an empty array.
TEST(StartupFolders, NoListableFolderGivesAnEmptyAnswer) {
    testing::TempDir dir;
    make_file(dir / "file", 0);
    ScopedEnv env("XDG_CONFIG_DIRS", dir / "missing:" + dir / "file");
    auto window = std::make_shared<RecordingWindow>();
    auto reply = invoke(window, "scan_autostart_entries_cmd");
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(reply.value, Json::array());
}

}  // namespace
}  // namespace vantrel
