/*
 * Checks that a listing opened on one folder removes only its own entries, named plainly.
 * `remove_file` takes files and links to files, even dangling ones, but refuses folders and links
 * to folders. `remove_empty_folder` takes only real, empty folders. A released listing finds its
 * folder again by name but will not follow a link put in its place. Each test gets a fresh tree in
 * a temporary folder with `f` opened through `SystemListingSource`, then checks both each call's
 * result and what `exists_itself` sees on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/folder_listing.hpp"
#include "tree_fixture.hpp"

namespace vantrel {
namespace {

using testing::tree::exists_itself;
using testing::tree::make_dir;
using testing::tree::make_file;
#ifndef _WIN32
using testing::make_link;
#endif

// The cases marked POSIX only use symbolic links made with symlink(2) and
// their error texts, and a folder swapped by rename(2); the Windows tests have
// their own tables for links, junctions and the system's error texts.
class ListingRemoval : public ::testing::Test {
  protected:
    // `target` and `outside` lie beside `f`, so a removal that followed a link out of `f` would
    // show up as a missing file there.
    void SetUp() override {
        make_dir(dir / "f");
        make_file(dir / "f/file", 3);
        make_file(dir / "target", 4);
        make_dir(dir / "outside");
        make_file(dir / "outside/kept", 5);
#ifndef _WIN32  // POSIX only
        make_link(dir / "target", dir / "f/file_link");
        make_link(dir / "outside", dir / "f/folder_link");
        make_link(dir / "nowhere", dir / "f/dangling");
#endif
        make_dir(dir / "f/empty");
        make_dir(dir / "f/full");
        make_file(dir / "f/full/x");
        // The listing is opened only after every entry exists, so all tests start from the same
        // contents of `f`.
        auto opened = source.open(dir / "f");
        ASSERT_TRUE(opened.has_value());
        listing = std::move(*opened);
    }

    testing::tree::TempFolder dir;
    platform::SystemListingSource source;
    std::unique_ptr<platform::Listing> listing;
};

TEST_F(ListingRemoval, FilesAndLinksToFilesGoLinksToFoldersAndFoldersStay) {
    EXPECT_TRUE(listing->remove_file("file"));
#ifndef _WIN32  // POSIX only
    EXPECT_TRUE(listing->remove_file("file_link"));
    EXPECT_TRUE(listing->remove_file("dangling"));
    // A link to a folder is not removed as a file, and the error carries the system's message with
    // its number.
    EXPECT_EQ(listing->remove_file("folder_link").error().text, "Is a directory (os error 21)");
#endif
    // A folder, even an empty one, is never taken by `remove_file`.
    EXPECT_FALSE(listing->remove_file("empty"));
    EXPECT_FALSE(listing->remove_file("missing"));
    EXPECT_FALSE(exists_itself(dir / "f/file"));
#ifndef _WIN32  // POSIX only
    EXPECT_FALSE(exists_itself(dir / "f/file_link"));
    EXPECT_FALSE(exists_itself(dir / "f/dangling"));
    EXPECT_TRUE(exists_itself(dir / "f/folder_link"));
#endif
    EXPECT_TRUE(exists_itself(dir / "target"));
    EXPECT_TRUE(exists_itself(dir / "outside/kept"));
    EXPECT_TRUE(exists_itself(dir / "f/empty"));
}

TEST_F(ListingRemoval, OnlyEmptyFoldersAreRemovedAndNeverThroughALink) {
    EXPECT_TRUE(listing->remove_empty_folder("empty"));
    EXPECT_FALSE(listing->remove_empty_folder("full"));
#ifndef _WIN32  // POSIX only
    // Asked to remove the link as an empty folder, the call is refused as not a directory instead
    // of following it to `outside`.
    EXPECT_EQ(listing->remove_empty_folder("folder_link").error().text,
              "Not a directory (os error 20)");
#endif
    EXPECT_FALSE(listing->remove_empty_folder("file"));
    EXPECT_FALSE(exists_itself(dir / "f/empty"));
    EXPECT_TRUE(exists_itself(dir / "f/full/x"));
#ifndef _WIN32  // POSIX only
    EXPECT_TRUE(exists_itself(dir / "f/folder_link"));
#endif
    EXPECT_TRUE(exists_itself(dir / "f/file"));
}

TEST_F(ListingRemoval, NamesThatArePathsAreRefused) {
    // The explicit length of 5 keeps the embedded NUL in the string; the other names have a
    // separator, a parent step or nothing at all.
    for (const std::string& name : {std::string("full/x"), std::string("../target"), std::string(),
                                    std::string("fi\0le", 5)}) {
        EXPECT_FALSE(listing->remove_file(name)) << name;
    }
    EXPECT_TRUE(exists_itself(dir / "f/full/x"));
    EXPECT_TRUE(exists_itself(dir / "target"));
}

TEST_F(ListingRemoval, AReleasedListingReachesItsFolderAgainButNeverThroughALink) {
    auto child = source.open_child(*listing, "full");
    ASSERT_TRUE(child.has_value());
    // The parent is released before the child, and both still act afterwards, each reaching its
    // folder again on its own.
    listing->release();
    (*child)->release();
    EXPECT_TRUE((*child)->remove_file("x"));
    EXPECT_FALSE(exists_itself(dir / "f/full/x"));
    // Removing `x` through the child emptied `full`, so the parent may now remove it.
    EXPECT_TRUE(listing->remove_empty_folder("full"));

#ifndef _WIN32  // POSIX only
    // The released folder is swapped for a link: nothing behind it is reached.
    make_dir(dir / "f/again");
    auto again = source.open_child(*listing, "again");
    ASSERT_TRUE(again.has_value());
    (*again)->release();
    // The real folder moves away so that a link can take its name; the released listing must then
    // reach nothing under `outside`.
    ASSERT_EQ(::rename((dir / "f/again").c_str(), (dir / "moved").c_str()), 0);
    make_link(dir / "outside", dir / "f/again");
    EXPECT_FALSE((*again)->remove_file("kept"));
    EXPECT_TRUE(exists_itself(dir / "outside/kept"));
#endif
}

}  // namespace
}  // namespace vantrel
