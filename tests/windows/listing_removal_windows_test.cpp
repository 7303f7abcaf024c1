// Removal through an open listing on the Windows backend: each entry is opened
// relative to the listed folder's handle, as itself, and deleted through its
// own handle.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "links.hpp"
#include "platform/folder_listing.hpp"
#include "platform/path.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/wide.hpp"
#include "temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so `listing` goes first and its handle on f is closed
// before `source` and then `folder_` are destroyed.
class WindowsListingRemoval : public ::testing::Test {
  protected:
    // Each test starts from the same tree. f holds a plain file, a read-only file, an empty folder
    // and a folder holding one file. Beside f are a folder `outside` with one file and a file
    // `target`, which a removal that escaped f would reach.
    void SetUp() override {
        fs::create_directories(wide("f\\full"));
        fs::create_directories(wide("f\\empty"));
        fs::create_directories(wide("outside"));
        write("f\\file", "abc");
        write("f\\readonly", "abcd");
        // This is a fatal assertion in SetUp, so gtest skips the test body when the attribute
        // cannot be set.
        ASSERT_TRUE(::SetFileAttributesW(wide("f\\readonly").c_str(), FILE_ATTRIBUTE_READONLY));
        write("f\\full\\x", "x");
        write("outside\\kept", "12345");
        write("target", "0123");
        // The listing is opened only after every entry above exists; tests that add entries later
        // open it again through open_f.
        open_f();
    }

    // ASSERT_TRUE returns only from this void helper. On failure the caller goes on with `listing`
    // unchanged, which is null on the first call.
    void open_f() {
        auto opened = source.open(at("f"));
        ASSERT_TRUE(opened) << opened.error().text;
        listing = std::move(*opened);
    }

    // Joins a backslash-separated relative path onto the temp folder's path, converted with
    // from_wide. `wide` converts the result back for the Win32 and std::filesystem calls.
    std::string at(std::string_view relative) const {
        return join_path(windows::from_wide(folder_.path().wstring()), relative);
    }
    fs::path wide(std::string_view relative) const { return windows::to_wide(at(relative)); }
    // Any successful attribute lookup counts as present, so files and folders both count.
    bool exists(std::string_view relative) const {
        return ::GetFileAttributesW(wide(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    void write(std::string_view relative, std::string_view content) {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the next step. Binary mode writes the bytes as given.
        std::ofstream(wide(relative), std::ios::binary) << content;
    }

    testing::WindowsTempFolder folder_{L"vantrel-removal-"};
    SystemListingSource source;
    std::unique_ptr<Listing> listing;
};

TEST_F(WindowsListingRemoval, FilesGoReadOnlyOnesTooFoldersAreRefusedAsFiles) {
    // `error` 0 means the removal must succeed; any other value is the system error whose text the
    // failure must carry. `stays` is whether the entry exists afterwards.
    struct Case {
        const char* name;
        int error;  // 0: removed
        bool stays;
    };
    const std::vector<Case> cases = {
        {"file", 0, false},
        {"readonly", 0, false},
        {"empty", ERROR_ACCESS_DENIED, true},  // as DeleteFileW refuses a folder
        {"full", ERROR_ACCESS_DENIED, true},
        {"missing", ERROR_FILE_NOT_FOUND, false},
    };
    for (const Case& c : cases) {
        auto removed = listing->remove_file(c.name);
        if (c.error == 0) {
            EXPECT_TRUE(removed) << c.name << ": " << removed.error().text;
        } else {
            ASSERT_FALSE(removed) << c.name;
            EXPECT_EQ(removed.error().text, system_error_text(c.error)) << c.name;
        }
        EXPECT_EQ(exists(std::string("f\\") + c.name), c.stays) << c.name;
    }
    // The refused removal of "full" left its contents in place.
    EXPECT_TRUE(exists("f\\full\\x"));
}

TEST_F(WindowsListingRemoval, OnlyEmptyFoldersAreRemovedAsFolders) {
    EXPECT_TRUE(listing->remove_empty_folder("empty"));
    EXPECT_FALSE(exists("f\\empty"));
    auto full = listing->remove_empty_folder("full");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text, system_error_text(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(exists("f\\full\\x"));
    auto file = listing->remove_empty_folder("file");
    ASSERT_FALSE(file);
    // A plain file given to remove_empty_folder fails with ERROR_DIRECTORY. This is the same text
    // that links to folders get later.
    EXPECT_EQ(file.error().text, system_error_text(ERROR_DIRECTORY));
    EXPECT_TRUE(exists("f\\file"));
}

TEST_F(WindowsListingRemoval, NamesThatArePathsAreRefused) {
    const std::vector<std::string> names = {
        "full\\x", "full/x", "..\\target", "..", ".", "", std::string("fi\0le", 5),
    };
    for (const std::string& name : names) {
        EXPECT_FALSE(listing->remove_file(name)) << name;
        EXPECT_FALSE(listing->remove_empty_folder(name)) << name;
        EXPECT_FALSE(source.open_child(*listing, name)) << name;
    }
    // An embedded NUL gets its own message, while a name with a separator fails with the system's
    // invalid-name text.
    EXPECT_EQ(listing->remove_file(std::string("fi\0le", 5)).error().text, kNulInPathMessage);
    EXPECT_EQ(listing->remove_file("full\\x").error().text, system_error_text(ERROR_INVALID_NAME));
    // None of the entries those names point at was touched, including `target`, which is reached
    // by "..\\target".
    EXPECT_TRUE(exists("f\\full\\x"));
    EXPECT_TRUE(exists("target"));
    EXPECT_TRUE(exists("f\\file"));
}

TEST_F(WindowsListingRemoval, AReleasedListingReachesItsFolderAgainNameByName) {
    auto child = source.open_child(*listing, "full");
    ASSERT_TRUE(child) << child.error().text;
    // Both listings are released before any removal; each must still reach its folder by name
    // afterwards.
    listing->release();
    (*child)->release();
    auto removed = (*child)->remove_file("x");
    EXPECT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(exists("f\\full\\x"));
    child->reset();  // the walk ends a child before its parent removes it
    auto folder = listing->remove_empty_folder("full");
    EXPECT_TRUE(folder) << folder.error().text;
    EXPECT_FALSE(exists("f\\full"));
    EXPECT_TRUE(listing->remove_file("file"));
    EXPECT_FALSE(exists("f\\file"));
}

TEST_F(WindowsListingRemoval, LinksToFoldersStayAndFileLinksGoAsThemselves) {
    // A junction needs no right to make; symbolic links need developer mode.
    std::vector<std::string> folder_links;
    // The junction and the folder symlink both point at `outside`, so a removal that followed
    // either would reach outside\\kept.
    if (testing::make_junction(wide("f\\junction"), wide("outside"))) {
        folder_links.push_back("junction");
    }
    if (testing::make_symlink(wide("f\\folder_link"), wide("outside"), true)) {
        folder_links.push_back("folder_link");
    }
    const bool file_link = testing::make_symlink(wide("f\\file_link"), wide("target"), false);
    // The test is skipped only when no link of any kind could be made.
    if (folder_links.empty() && !file_link) GTEST_SKIP() << testing::kNoLinksHere;
    // The listing of f is opened again, now with the links already in place.
    listing.reset();
    open_f();
    for (const std::string& name : folder_links) {
        EXPECT_FALSE(listing->remove_file(name)) << name;
        auto folder = listing->remove_empty_folder(name);
        ASSERT_FALSE(folder) << name;
        EXPECT_EQ(folder.error().text, system_error_text(ERROR_DIRECTORY)) << name;
        // open_child must not descend through a link to a folder either.
        EXPECT_FALSE(source.open_child(*listing, name)) << name;
        EXPECT_TRUE(exists("f\\" + name)) << name;
    }
    if (file_link) {
        auto removed = listing->remove_file("file_link");
        EXPECT_TRUE(removed) << removed.error().text;
        EXPECT_FALSE(exists("f\\file_link"));
    }
    // `target` and outside\\kept survive, so every removal acted on the link entry itself and
    // never on what it points at.
    EXPECT_TRUE(exists("target"));
    EXPECT_TRUE(exists("outside\\kept"));
}

TEST_F(WindowsListingRemoval, AReleasedFolderSwappedForAJunctionIsNeverReached) {
    fs::create_directory(wide("f\\again"));
    auto again = source.open_child(*listing, "again");
    ASSERT_TRUE(again) << again.error().text;
    listing->release();
    (*again)->release();
    // The folder is moved rather than deleted, which frees the name "again" while the folder
    // itself still exists under "moved".
    ASSERT_TRUE(::MoveFileW(wide("f\\again").c_str(), wide("moved").c_str()));
    if (!testing::make_junction(wide("f\\again"), wide("outside"))) {
        GTEST_SKIP() << testing::kNoLinksHere;
    }
    // outside\\kept exists, so this failure together with the check below shows the released child
    // never followed the junction.
    EXPECT_FALSE((*again)->remove_file("kept"));
    EXPECT_FALSE(source.open_child(**again, "anything"));
    EXPECT_TRUE(exists("outside\\kept"));
}

}  // namespace
}  // namespace vantrel::platform
