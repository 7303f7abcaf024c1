/*
 * Checks the POSIX file-system layer against a fresh TempDir per test: error texts, path joining,
 * metadata with and without following links, removing files and empty folders, folder listings,
 * and volume space and mount roots. Listings come from SystemListingSource. open takes a root path
 * and may follow a link there. open_child opens a listed folder below without following links.
 * release gives a listing's descriptor back, yet the listing still serves its remaining entries
 * and opens children, reached again from the root's descriptor. Failures are checked by their
 * exact text: the system message, then the code in parentheses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "disk_fixture.hpp"
#include "platform/folder_listing.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "platform/sys_error.hpp"
#include "platform/volume.hpp"

namespace vantrel {
namespace {

using platform::EntryKind;
using testing::TempDir;

TEST(SystemErrorText, MessageThenCodeInParentheses) {
    EXPECT_EQ(platform::system_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::system_error_text(EISDIR), "Is a directory (os error 21)");
    EXPECT_EQ(platform::system_error_text(EACCES), "Permission denied (os error 13)");
    // A code the system has no name for still gives a message and the code.
    const std::string unknown = platform::system_error_text(9999);
    EXPECT_NE(unknown.find("9999"), std::string::npos);
    // The suffix " (os error 9999)" is 16 characters, so more than 17 makes index size - 17 valid,
    // and the check below wants a message before the suffix that does not end in a blank.
    ASSERT_GT(unknown.size(), 17u);
    EXPECT_EQ(unknown.substr(unknown.size() - 16), " (os error 9999)");
    EXPECT_NE(unknown[unknown.size() - 17], ' ');
}

// A '/' is added only when the folder text does not already end in one; the folder text itself is
// kept as given.
TEST(PathJoin, SeparatorOnlyWhenTheFolderTextLacksOne) {
    EXPECT_EQ(platform::join_path("/home/u", "a"), "/home/u/a");
    EXPECT_EQ(platform::join_path("/home/u/", "a"), "/home/u/a");
    EXPECT_EQ(platform::join_path("/", "a"), "/a");
    EXPECT_EQ(platform::join_path("rel\\dir", "a"),
              "rel\\dir/a");  // back-slash is a name byte here
    EXPECT_EQ(platform::join_path(".", "a"), "./a");
    EXPECT_EQ(platform::join_path("//srv//", "a"), "//srv//a");  // nothing is normalised
}

class PlatformFs : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(PlatformFs, MetadataFollowsLinksAndSymlinkMetadataDoesNot) {
    testing::make_file(dir / "target", 1234);
    // Seconds and nanoseconds are both set and read back through the link below, so metadata must
    // keep the sub-second part.
    testing::set_mtime(dir / "target", 1'709'294'400, 250'000'000);
    testing::make_link(dir / "target", dir / "link");
    testing::make_dir(dir / "folder");
    testing::make_link("missing", dir / "dangling");

    auto followed = platform::metadata(dir / "link");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->kind, EntryKind::file);
    EXPECT_EQ(followed->size, 1234u);
    EXPECT_EQ(followed->modified.seconds, 1'709'294'400);
    EXPECT_EQ(followed->modified.nanoseconds, 250'000'000u);

    auto itself = platform::symlink_metadata(dir / "link");
    ASSERT_TRUE(itself);
    EXPECT_EQ(itself->kind, EntryKind::link);
    EXPECT_EQ(itself->size, (dir / "target").size());  // a link's size is its target text

    EXPECT_EQ(platform::metadata(dir / "folder")->kind, EntryKind::folder);
    // Following the dangling link fails with the not-found text, while symlink_metadata below
    // still reports the link.
    EXPECT_EQ(platform::metadata(dir / "dangling").error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(platform::symlink_metadata(dir / "dangling")->kind, EntryKind::link);
    // An embedded NUL gives kNulInPathMessage instead of a system text; an empty path gets the
    // system's not-found text.
    EXPECT_EQ(platform::metadata(std::string("a\0b", 3)).error(), platform::kNulInPathMessage);
    EXPECT_EQ(platform::metadata("").error(), "No such file or directory (os error 2)");
}

TEST_F(PlatformFs, RemoveFileTakesFilesAndLinksItselfButNeverFolders) {
    testing::make_file(dir / "target", 10);
    testing::make_link(dir / "target", dir / "link");
    testing::make_dir(dir / "folder");
    testing::make_link(dir / "folder", dir / "folder_link");
    testing::make_file(dir / "readonly", 3);
    // A read-only file is still removed, since removing an entry depends on its folder's
    // permissions, not the file's mode.
    ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0444), 0);
    testing::make_fifo(dir / "pipe");

    EXPECT_TRUE(platform::remove_file(dir / "link"));
    EXPECT_FALSE(testing::exists_itself(dir / "link"));
    EXPECT_TRUE(testing::exists_itself(dir / "target"));

    EXPECT_EQ(platform::remove_file(dir / "folder").error(), "Is a directory (os error 21)");
    // A link to a folder is refused with the same text and stays, although the link to a file
    // above was removed.
    EXPECT_EQ(platform::remove_file(dir / "folder_link").error(), "Is a directory (os error 21)");
    EXPECT_TRUE(testing::exists_itself(dir / "folder"));
    EXPECT_TRUE(testing::exists_itself(dir / "folder_link"));

    EXPECT_TRUE(platform::remove_file(dir / "readonly"));
    EXPECT_TRUE(platform::remove_file(dir / "pipe"));  // removed, never opened
    EXPECT_FALSE(testing::exists_itself(dir / "pipe"));

    // Removing an entry that is already gone gives the not-found text.
    EXPECT_EQ(platform::remove_file(dir / "readonly").error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(platform::remove_file(std::string("x\0y", 3)).error(), platform::kNulInPathMessage);
}

TEST_F(PlatformFs, RemoveEmptyFolderRefusesFilledFoldersAndLinks) {
    testing::make_dir(dir / "empty");
    testing::make_dir(dir / "full");
    testing::make_file(dir / "full/f");
    testing::make_link(dir / "empty", dir / "link");
    // A folder holding a file is refused, and a link to a folder gives the not-a-directory text,
    // so neither it nor its target is removed.
    EXPECT_FALSE(platform::remove_empty_folder(dir / "full"));
    EXPECT_EQ(platform::remove_empty_folder(dir / "link").error(), "Not a directory (os error 20)");
    EXPECT_TRUE(platform::remove_empty_folder(dir / "empty"));
    EXPECT_FALSE(testing::exists_itself(dir / "empty"));
}

TEST_F(PlatformFs, ListingGivesKindSizeAndTimeOfEveryEntryWithoutOpeningIt) {
    testing::make_file(dir / "big", 300'000'000);
    // One day before the epoch with 7 nanoseconds, so negative seconds must come back as they are.
    testing::set_mtime(dir / "big", -86'400, 7);
    testing::make_dir(dir / "sub");
    testing::make_link(dir / "sub", dir / "sub_link");
    testing::make_fifo(dir / "pipe");  // opening it for reading would block
    // A name whose bytes are not UTF-8 is listed and matched byte for byte.
    testing::make_file(dir / "name\xff\xfe", 5);
    // Making a device node needs privileges, so the device is checked only when mknod succeeded,
    // and the entry count below moves with it.
    const bool have_device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    platform::SystemListingSource source;
    auto listing = source.open(dir.path());
    ASSERT_TRUE(listing);
    std::map<std::string, platform::Metadata> seen;
    platform::ListedEntry entry;
    platform::ListStep step;
    // next fills entry and returns entry until end; any other step fails the test.
    while ((step = (*listing)->next(entry)) != platform::ListStep::end) {
        ASSERT_EQ(step, platform::ListStep::entry);
        seen[std::string(entry.name)] = entry.info;
    }
    EXPECT_EQ(seen.size(), have_device ? 6u : 5u);
    EXPECT_EQ(seen.count("."), 0u);
    EXPECT_EQ(seen.at("big").kind, EntryKind::file);
    EXPECT_EQ(seen.at("big").size, 300'000'000u);
    EXPECT_EQ(seen.at("big").modified.seconds, -86'400);
    EXPECT_EQ(seen.at("big").modified.nanoseconds, 7u);
    EXPECT_EQ(seen.at("sub").kind, EntryKind::folder);
    EXPECT_EQ(seen.at("sub_link").kind, EntryKind::link);
    // The pipe, like the device below, is listed with the file kind.
    EXPECT_EQ(seen.at("pipe").kind, EntryKind::file);
    EXPECT_EQ(seen.at("name\xff\xfe").size, 5u);  // names are bytes
    if (have_device) {
        EXPECT_EQ(seen.at("null").kind, EntryKind::file);
    }
}

TEST_F(PlatformFs, OpeningRefusesWhatIsNoFolderAndChildLinks) {
    testing::make_file(dir / "file");
    testing::make_fifo(dir / "pipe");
    testing::make_dir(dir / "sub");
    testing::make_link(dir / "sub", dir / "sub_link");
    platform::SystemListingSource source;
    // The error's text field carries the system text: a file and a pipe are not folders, a missing
    // path is not found.
    EXPECT_EQ(source.open(dir / "file").error().text, "Not a directory (os error 20)");
    EXPECT_EQ(source.open(dir / "pipe").error().text, "Not a directory (os error 20)");
    EXPECT_EQ(source.open(dir / "missing").error().text, "No such file or directory (os error 2)");
    EXPECT_EQ(source.open(std::string("/tmp\0x", 6)).error().text, platform::kNulInPathMessage);
    EXPECT_TRUE(source.open(dir / "sub_link"));  // a root may be a link to a folder

    auto listing = source.open(dir.path());
    ASSERT_TRUE(listing);
    // Below a root, only real folders open: the link to sub and the pipe are refused.
    EXPECT_TRUE(source.open_child(**listing, "sub"));
    EXPECT_FALSE(source.open_child(**listing, "sub_link"));  // below a root, links are not followed
    EXPECT_FALSE(source.open_child(**listing, "pipe"));
}

TEST_F(PlatformFs, ReleasedListingServesTheRestAndStillOpensChildren) {
    testing::make_dir(dir / "a");
    testing::make_dir(dir / "a/b");
    testing::make_file(dir / "a/b/f", 9);
    // Folder a holds b and twenty files, 21 entries in all.
    for (int i = 0; i < 20; ++i) testing::make_file(dir / ("a/x" + std::to_string(i)), i);
    platform::SystemListingSource source;
    auto root = source.open(dir.path());
    ASSERT_TRUE(root);
    auto a = source.open_child(**root, "a");
    ASSERT_TRUE(a);
    platform::ListedEntry entry;
    ASSERT_EQ((*a)->next(entry), platform::ListStep::entry);
    // Copied because the same entry is filled again by later next calls.
    const std::string first(entry.name);
    (*root)->release();
    (*a)->release();
    std::vector<std::string> rest;
    while ((*a)->next(entry) == platform::ListStep::entry) rest.push_back(std::string(entry.name));
    EXPECT_EQ(rest.size(), 20u);  // 21 entries, the first taken before the release
    EXPECT_EQ(std::count(rest.begin(), rest.end(), first), 0);
    // "a" gave its descriptor back; "b" is reached again from the root's, which stays.
    auto b = source.open_child(**a, "b");
    ASSERT_TRUE(b);
    ASSERT_EQ((*b)->next(entry), platform::ListStep::entry);
    // f is b's only entry, with the 9 bytes made above.
    EXPECT_EQ(entry.name, "f");
    EXPECT_EQ(entry.info.size, 9u);
}

// A released folder is reached again from the root's own descriptor, never
// through the root's path, and only when every folder on the way is the one
// listed: a root swapped for a link, or a folder moved away and replaced by
// another of the same name, leads nowhere else.
TEST_F(PlatformFs, ReleasedListingsAreReachedFromTheRootOpenedAndOnlyAsTheFoldersListed) {
    // Three trees of one shape; v's f has 7 bytes instead of 9 and v/a also holds x, so reaching v
    // instead of r or s shows in a size or an extra name.
    for (const std::string top : {"r", "s", "v"}) {
        testing::make_dir(dir / top);
        testing::make_dir(dir / (top + "/a"));
        testing::make_dir(dir / (top + "/a/b"));
        testing::make_file(dir / (top + "/a/b/f"), top == "v" ? 7 : 9);
    }
    testing::make_file(dir / "v/a/x", 1);
    platform::SystemListingSource source;
    auto root = source.open(dir / "r");
    auto other = source.open(dir / "s");
    ASSERT_TRUE(root && other);
    auto a = source.open_child(**root, "a");
    auto other_a = source.open_child(**other, "a");
    ASSERT_TRUE(a && other_a);
    // All four listings give their descriptors back, so the opens below must reach their folders
    // again.
    for (auto* listing : {&*root, &*other, &*a, &*other_a}) (*listing)->release();

    // The root's path now names another folder with the same names.
    ASSERT_EQ(::rename((dir / "r").c_str(), (dir / "r-moved").c_str()), 0);
    // r moves aside and a link to v takes its name; b is still reached from the root opened first,
    // so its f has 9 bytes, not v's 7.
    testing::make_link(dir / "v", dir / "r");
    auto b = source.open_child(**a, "b");
    ASSERT_TRUE(b) << b.error().text;
    platform::ListedEntry entry;
    ASSERT_EQ((*b)->next(entry), platform::ListStep::entry);
    EXPECT_EQ(entry.info.size, 9u) << "reached through the link put in the root's place";

    // "a" moved away and another "a" put in its place.
    ASSERT_EQ(::rename((dir / "s/a").c_str(), (dir / "a-moved").c_str()), 0);
    // v's a now stands at s/a, where other_a was listed.
    ASSERT_EQ(::rename((dir / "v/a").c_str(), (dir / "s/a").c_str()), 0);
    auto replaced = source.open_child(**other_a, "b");
    ASSERT_FALSE(replaced);
    // The folder put in a's place is not used: opening b fails with the not-found text, and the
    // error is not marked lacks_resources.
    EXPECT_EQ(replaced.error().text, "No such file or directory (os error 2)");
    EXPECT_FALSE(replaced.error().lacks_resources);
    // Removing through other_a fails as well, and the x that came from v stays.
    EXPECT_FALSE((*other_a)->remove_file("x"));
    EXPECT_TRUE(testing::exists_itself(dir / "s/a/x"));
}

TEST_F(PlatformFs, VolumeSpaceIsStatvfsBlocksAndFreeBlocksTimesFragmentSize) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &info), 0);
    auto space = platform::volume_space(dir.path());
    ASSERT_TRUE(space);
    // Total is exactly f_blocks times f_frsize; free is compared with f_bfree, not f_bavail,
    // within 1e9 bytes.
    EXPECT_EQ(space->total, static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
    // Free space moves while other programs write; it stays near what statvfs saw.
    const double seen = static_cast<double>(info.f_bfree) * static_cast<double>(info.f_frsize);
    EXPECT_NEAR(static_cast<double>(space->free), seen, 1e9);
    EXPECT_EQ(platform::volume_space(dir / "missing").error(),
              "No such file or directory (os error 2)");
    // An empty path fails, yet a NUL inside a path is not refused here, as the next check shows.
    EXPECT_FALSE(platform::volume_space(""));
    // The system reads the path up to its first NUL.
    EXPECT_TRUE(platform::volume_space(dir.path() + std::string("\0/missing", 9)));
}

using testing::findmnt_target;

TEST_F(PlatformFs, VolumeRootIsTheMountPointThatHoldsThePath) {
    // The expected mount is looked up for the resolved path, since the temp folder may lie below a
    // link; realpath with a null buffer allocates the result, hence the free.
    char* resolved = ::realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string real = resolved;
    std::free(resolved);
    const auto found = findmnt_target(real);
    if (!found) GTEST_SKIP() << "findmnt is not available";
    const std::string expected = *found;
    EXPECT_EQ(platform::volume_root(dir.path()), expected);
    // A path that does not exist uses its nearest existing ancestor.
    EXPECT_EQ(platform::volume_root(dir / "missing/deeper"), expected);
    // A link to the temp folder resolves to the same mount.
    testing::make_link(dir.path(), dir / "self");
    EXPECT_EQ(platform::volume_root(dir / "self"), expected);
    // /proc/self/fdinfo lies on the /proc mount, not on the root file system.
    EXPECT_EQ(platform::volume_root("/proc/self/fdinfo"), "/proc");
    // A folder on another mounted file system names that mount.
    if (auto shm = findmnt_target("/dev/shm"); shm && *shm == "/dev/shm") {
        const std::string below = "/dev/shm/vantrel-volume-root-test";
        ::mkdir(below.c_str(), 0755);
        EXPECT_EQ(platform::volume_root(below), "/dev/shm");
        ::rmdir(below.c_str());
    }
    // The system root is its own mount, and an absolute path with no existing part below / falls
    // back to "/".
    EXPECT_EQ(platform::volume_root("/"), "/");
    EXPECT_EQ(platform::volume_root("/no/such/place"), "/");
}

}  // namespace
}  // namespace vantrel
