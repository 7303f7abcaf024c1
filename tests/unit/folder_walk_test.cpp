/*
 * Tests the folder walk against a scripted fake listing source and against real folders on disk.
 * TraceVisitor turns each callback into a line of text, so most tests compare one whole trace with
 * the order they expect. The fake source also reports which folders it opened, how many listings
 * it held at most, and how many it released. Later tests check bounds: open listings, heap use as
 * depth grows, file descriptors in a tree deeper than PATH_MAX, and folders swapped for links
 * while a walk runs.
 */
#include "walk/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "fake_listing.hpp"

namespace vantrel {
namespace {

using testing::fake_file;
using testing::fake_folder;
using testing::fake_link;
using testing::FakeListingSource;
using testing::FakeNode;
using walk::Decision;

// Writes down every call a walk makes, and answers from a rule.
class TraceVisitor : public walk::Visitor {
  public:
    // By default every entry is entered; tests replace the rule to answer skip or stop for chosen
    // entries.
    std::function<Decision(const walk::Entry&)> rule = [](const walk::Entry&) {
        return Decision::enter;
    };
    std::vector<std::string> trace;

    Decision entry(const walk::Entry& entry) override {
        // Each line carries the entry's path text and its depth after "@", for example "entry
        // R/a/x @2".
        trace.push_back("entry " + entry.path_text() + " @" + std::to_string(entry.depth));
        return rule(entry);
    }
    void folder_begin(const walk::Folder& folder) override {
        trace.push_back("begin " + std::string(folder.text) + " @" + std::to_string(folder.depth));
    }
    void folder_end(const walk::Folder& folder, bool listed) override {
        // "unlisted" marks a folder whose listing could not be had, as when opening it fails;
        // "end" marks one that was listed, even if only in part.
        trace.push_back(std::string(listed ? "end " : "unlisted ") + std::string(folder.text));
    }
};

// The order the children are added is their listing order: folder a (file x, folder y holding z),
// file b, link l, and the empty folder c.
FakeNode sample_tree() {
    FakeNode root = fake_folder("root");
    root.add(fake_folder("a", {fake_file("x"), fake_folder("y", {fake_file("z")})}));
    root.add(fake_file("b"));
    root.add(fake_link("l"));
    root.add(fake_folder("c"));
    return root;
}

// Without options the root gives no entry and begins at depth 0. A folder's entry comes before its
// begin, its end comes after all it holds, and the link l gets only an entry.
TEST(FolderWalk, DepthFirstInListingOrderFolderBeforeItsContentsThenPostOrderEnd) {
    FakeListingSource source("R", sample_tree());
    TraceVisitor visitor;
    EXPECT_TRUE(walk::walk(source, "R", visitor));
    const std::vector<std::string> expected{
        "begin R @0",     "entry R/a @1",     "begin R/a @1", "entry R/a/x @2", "entry R/a/y @2",
        "begin R/a/y @2", "entry R/a/y/z @3", "end R/a/y",    "end R/a",        "entry R/b @1",
        "entry R/l @1",   "entry R/c @1",     "begin R/c @1", "end R/c",        "end R",
    };
    EXPECT_EQ(visitor.trace, expected);
    // The link was never opened although the visitor asked to enter everything.
    EXPECT_EQ(source.opened, (std::vector<std::string>{"root", "a", "y", "c"}));
}

// After stop the trace ends at "entry R/a/y": no end is recorded for R/a or R, and the walk still
// returns true.
TEST(FolderWalk, SkipLeavesFoldersUnopenedAndStopEndsEverythingAtOnce) {
    FakeListingSource source("R", sample_tree());
    TraceVisitor visitor;
    visitor.rule = [](const walk::Entry& e) {
        if (e.name == "y") return Decision::stop;
        return e.name == "c" ? Decision::skip : Decision::enter;
    };
    EXPECT_TRUE(walk::walk(source, "R", visitor));
    const std::vector<std::string> expected{"begin R @0", "entry R/a @1", "begin R/a @1",
                                            "entry R/a/x @2", "entry R/a/y @2"};
    EXPECT_EQ(visitor.trace, expected);

    FakeListingSource second("R", sample_tree());
    TraceVisitor skipping;
    // Skipping every entry still lists the root, since the root is not an entry here, so a and c
    // are never opened.
    skipping.rule = [](const walk::Entry&) { return Decision::skip; };
    EXPECT_TRUE(walk::walk(second, "R", skipping));
    EXPECT_EQ(second.opened, std::vector<std::string>{"root"});
    // One begin, one entry each for a, b, l and c, and the root's end.
    EXPECT_EQ(skipping.trace.size(), 6u);  // begin, four entries, end
}

TEST(FolderWalk, FolderThatCannotBeOpenedIsPassedOverAndTheWalkGoesOn) {
    FakeNode root = sample_tree();
    // children[0] is a because sample_tree adds it first.
    root.children[0].open_fails = true;  // a
    FakeListingSource source("R", root);
    TraceVisitor visitor;
    EXPECT_TRUE(walk::walk(source, "R", visitor));
    // The folder's begin is still recorded before the failed open shows as "unlisted", and the
    // walk goes on with b, l and c.
    const std::vector<std::string> expected{
        "begin R @0",   "entry R/a @1", "begin R/a @1", "unlisted R/a", "entry R/b @1",
        "entry R/l @1", "entry R/c @1", "begin R/c @1", "end R/c",      "end R",
    };
    EXPECT_EQ(visitor.trace, expected);

    FakeNode closed = sample_tree();
    closed.open_fails = true;
    FakeListingSource closed_source("R", closed);
    TraceVisitor root_visitor;
    EXPECT_TRUE(walk::walk(closed_source, "R", root_visitor));
    // With the root unopenable, only its begin and "unlisted" appear.
    EXPECT_EQ(root_visitor.trace, (std::vector<std::string>{"begin R @0", "unlisted R"}));
}

TEST(FolderWalk, FailingNextEntryEndsThatListingOnlyAndEntryErrorsAreSkipped) {
    FakeNode root = fake_folder("root");
    FakeNode& a = root.add(fake_folder("a", {fake_file("1"), fake_file("2"), fake_file("3")}));
    // The listing of a breaks off after its first entry, yet a ends as "end" (listed), not
    // "unlisted".
    a.read_fails_at = 1;  // "2" and "3" are never seen
    FakeNode& b = root.add(fake_folder("b", {fake_file("4"), fake_file("5"), fake_file("6")}));
    // An unreadable entry is dropped with no callback at all, and the listing goes on past it.
    b.entry_errors = {1};  // "5" cannot be read; "6" still comes
    root.add(fake_file("7"));
    FakeListingSource source("R", root);
    TraceVisitor visitor;
    EXPECT_TRUE(walk::walk(source, "R", visitor));
    const std::vector<std::string> expected{
        "begin R @0",     "entry R/a @1", "begin R/a @1", "entry R/a/1 @2",
        "end R/a",        "entry R/b @1", "begin R/b @1", "entry R/b/4 @2",
        "entry R/b/6 @2", "end R/b",      "entry R/7 @1", "end R",
    };
    EXPECT_EQ(visitor.trace, expected);
}

TEST(FolderWalk, RootAsFirstEntryFollowsTheVisitorsAnswer) {
    struct Case {
        platform::EntryKind root_kind;
        Decision answer;
        std::vector<std::string> trace;
    };
    // With root_is_entry the root gets "entry R @0". Only enter lists it, and skip and stop leave
    // a bare entry, as does a file root even when the answer is enter.
    const Case cases[] = {
        {platform::EntryKind::folder,
         Decision::enter,
         {"entry R @0", "begin R @0", "entry R/f @1", "end R"}},
        {platform::EntryKind::folder, Decision::skip, {"entry R @0"}},
        {platform::EntryKind::folder, Decision::stop, {"entry R @0"}},
        // A root that is a file is an entry and nothing is listed.
        {platform::EntryKind::file, Decision::enter, {"entry R @0"}},
    };
    for (const Case& c : cases) {
        FakeNode root = fake_folder("root", {fake_file("f")});
        root.kind = c.root_kind;
        FakeListingSource source("R", root);
        TraceVisitor visitor;
        // Children are all skipped, so only the root's answer shapes the trace; f still gets an
        // entry whenever the root is listed.
        visitor.rule = [&](const walk::Entry& e) {
            return e.is_root() ? c.answer : Decision::skip;
        };
        walk::Options options;
        options.root_is_entry = true;
        EXPECT_TRUE(walk::walk(source, "R", visitor, options));
        EXPECT_EQ(visitor.trace, c.trace);
    }

    // A root whose metadata cannot be read gives nothing at all.
    FakeListingSource source("R", fake_folder("root", {fake_file("f")}));
    TraceVisitor visitor;
    walk::Options options;
    options.root_is_entry = true;
    // The source describes only "R", so a walk of "elsewhere" gets no metadata for its root, yet
    // walk still returns true.
    EXPECT_TRUE(walk::walk(source, "elsewhere", visitor, options));
    EXPECT_TRUE(visitor.trace.empty());
}

TEST(FolderWalk, NamesWithoutTextFormAreReplacedInTextAndNotEnteredWhenReachedByText) {
    // The byte 0xff is not valid UTF-8, so the expected text puts the Unicode replacement
    // character U+FFFD, in UTF-8, in its place.
    const std::string bad = "bad\xff";
    FakeNode root = fake_folder("root", {fake_folder(bad, {fake_file("inner")})});
    for (bool by_text : {false, true}) {
        FakeListingSource source("R", root);
        TraceVisitor visitor;
        walk::Options options;
        // Opening folders by their replaced text names nothing the source has, so the folder shows
        // as unlisted; opening by native bytes lists inner.
        options.folders_by_path_text = by_text;
        EXPECT_TRUE(walk::walk(source, "R", visitor, options));
        std::vector<std::string> expected{"begin R @0", "entry R/bad\xEF\xBF\xBD @1",
                                          "begin R/bad\xEF\xBF\xBD @1"};
        if (by_text) {
            expected.push_back("unlisted R/bad\xEF\xBF\xBD");
        } else {
            expected.push_back("entry R/bad\xEF\xBF\xBD/inner @2");
            expected.push_back("end R/bad\xEF\xBF\xBD");
        }
        expected.push_back("end R");
        EXPECT_EQ(visitor.trace, expected) << "by text: " << by_text;
    }
}

TEST(FolderWalk, NativePathsKeepTheNamesBytes) {
    struct NativeVisitor : walk::Visitor {
        Decision entry(const walk::Entry& entry) override {
            entries.push_back(entry.path_native());
            return Decision::enter;
        }
        void folder_begin(const walk::Folder& folder) override {
            folders.push_back(std::string(folder.native));
        }
        std::vector<std::string> entries, folders;
    };
    // Root, folder and file names all hold bytes that are not valid UTF-8, so any replacement
    // would show in the native paths.
    FakeListingSource source("R\xfe",
                             fake_folder("root", {fake_folder("b\xff", {fake_file("i\xfd")})}));
    NativeVisitor visitor;
    walk::Options options;
    options.root_is_entry = true;
    EXPECT_TRUE(walk::walk(source, "R\xfe", visitor, options));
    // root_is_entry makes the root the first native entry; the root and b\xff each begin as
    // folders.
    EXPECT_EQ(visitor.entries,
              (std::vector<std::string>{"R\xfe", "R\xfe/b\xff", "R\xfe/b\xff/i\xfd"}));
    EXPECT_EQ(visitor.folders, (std::vector<std::string>{"R\xfe", "R\xfe/b\xff"}));
}

TEST(FolderWalk, RootTextIsKeptAndASeparatorIsAddedOnlyWhenMissing) {
    // Both roots must yield "top/s/f", so "top/" gets no second slash.
    for (std::string root : {"top/", "top"}) {
        FakeListingSource source(root, fake_folder("root", {fake_folder("s", {fake_file("f")})}));
        TraceVisitor visitor;
        EXPECT_TRUE(walk::walk(source, root, visitor));
        // trace[3] is the fourth line: begin top, entry top/s, begin top/s, then this.
        EXPECT_EQ(visitor.trace[3], "entry top/s/f @2") << root;
    }
}

// A chain of `depth` folders, each also holding an empty folder and a file
// listed after the deeper folder, so the walk comes back to released listings
// and still has folders to open from them.
FakeNode comb(int depth) {
    FakeNode root = fake_folder("root");
    FakeNode* level = &root;
    for (int i = 0; i < depth; ++i) {
        level->add(fake_folder("d" + std::to_string(i)));
        level->add(fake_folder("e" + std::to_string(i)));
        level->add(fake_file("f" + std::to_string(i)));
        // front() is always the d folder just added, so the chain runs d0/d1/…, and each level's e
        // folder and f file come after it in the listing.
        level = &level->children.front();
    }
    return root;
}

TEST(FolderWalk, OpenListingsStayWithinTheBoundAndTheOrderIsUnchanged) {
    constexpr int kDepth = 40;
    TraceVisitor unbounded_trace;
    {
        // A bound of 1000 is far above the 41 folders of the chain, so nothing is released and
        // this trace serves as the reference.
        FakeListingSource source("R", comb(kDepth));
        walk::Options options;
        options.max_open_listings = 1000;
        EXPECT_TRUE(walk::walk(source, "R", unbounded_trace, options));
        EXPECT_EQ(source.releases, 0);
    }
    FakeListingSource source("R", comb(kDepth));
    TraceVisitor bounded_trace;
    walk::Options options;
    // With only three listings allowed, deeper levels force earlier ones to be released and opened
    // again. The trace must still match exactly, and holding 0 shows every listing was given back.
    options.max_open_listings = 3;
    EXPECT_TRUE(walk::walk(source, "R", bounded_trace, options));
    EXPECT_LE(source.most_holding, 3);
    EXPECT_GT(source.releases, 0);
    EXPECT_EQ(bounded_trace.trace, unbounded_trace.trace);
    EXPECT_EQ(source.holding, 0);
}

// Heap bytes in use.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

TEST(FolderWalk, MemoryGrowsLinearlyWithTheDepth) {
    // 3,000 levels of 100-byte names: paths kept whole per level would hold
    // about 2 x 100 x 3,000^2 / 2 bytes (900 MB); kept once, some 300 KB, and
    // each level's listing costs a few hundred bytes.
    constexpr int kDepth = 3000;
    FakeNode root = fake_folder("root");
    FakeNode* level = &root;
    for (int i = 0; i < kDepth; ++i) {
        // 96 letters plus a four-digit number (1000 to 3999) make each name exactly 100 bytes.
        level->add(fake_folder(std::string(96, 'd') + std::to_string(1000 + i)));
        level = &level->children.back();
    }
    level->add(fake_file("bottom"));
    for (std::size_t threads : {1u, 8u}) {
        FakeListingSource source("R", root);
        source.shared = true;
        struct Deepest final : walk::Visitor {
            // The baseline is taken when the visitor is built, before the walk starts, so `most`
            // covers only what the walk added.
            std::size_t before = heap_in_use();
            std::size_t most = 0;
            std::uint32_t depth = 0;
            Decision entry(const walk::Entry& entry) override {
                if (entry.name == "bottom") {
                    depth = entry.depth;
                    most = heap_in_use() - before;
                }
                return Decision::enter;
            }
        } visitor;
        walk::Options options;
        options.threads = threads;
        EXPECT_TRUE(walk::walk(source, "R", visitor, options));
        // The file sits below 3,000 folders and the root is depth 0, so its depth is 3,001.
        EXPECT_EQ(visitor.depth, static_cast<std::uint32_t>(kDepth + 1));
        // 8 << 20 is 8 MiB, well above the linear estimate and far below the quadratic one.
        EXPECT_LT(visitor.most, std::size_t{8} << 20) << threads << " threads";
    }
}

// Counts the descriptors the process holds.
int open_descriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir)) {
        // Skips "." and "..". The descriptor opendir itself holds is counted on every call, so
        // comparisons between calls stay fair.
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    return count;
}

class DescriptorCounter : public walk::Visitor {
  public:
    Decision entry(const walk::Entry& entry) override {
        ++entries;
        if (entry.info.kind == platform::EntryKind::file) ++files;
        return Decision::enter;
    }
    void folder_begin(const walk::Folder& folder) override {
        // Sampled at each folder's begin, when that folder's listing is open.
        most_descriptors = std::max(most_descriptors, open_descriptors());
        deepest = std::max(deepest, folder.depth);
    }
    int entries = 0;
    int files = 0;
    std::uint32_t deepest = 0;
    int most_descriptors = 0;
};

TEST(FolderWalk, RealTreeDeeperThanPathMaxWalksWithBoundedDescriptors) {
    testing::TempDir dir;
    // 700 levels of "dNNN/" are longer than PATH_MAX, so the tree is built
    // relative to each new folder.
    constexpr int kDepth = 700;
    // Each step works relative to the descriptor of the newest folder: it makes d, e and f there,
    // then opens d and closes the old descriptor, so no full path is ever built.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        const std::string name = "d" + std::to_string(i);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        ASSERT_EQ(::mkdirat(fd, ("e" + std::to_string(i)).c_str(), 0755), 0);
        const int file = ::openat(fd, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);

    const int before = open_descriptors();
    DescriptorCounter counter;
    walk::Options options;
    options.max_open_listings = 8;
    EXPECT_TRUE(walk::walk(dir.path(), counter, options));
    // Each of the 700 levels gives three entries: d, e and f.
    EXPECT_EQ(counter.entries, 3 * kDepth);
    EXPECT_EQ(counter.files, kDepth);
    // d0 begins at depth 1, so d699, the deepest folder, begins at depth 700.
    EXPECT_EQ(counter.deepest, static_cast<std::uint32_t>(kDepth));
    // Eight listings, plus one while a released folder is reached again.
    EXPECT_LE(counter.most_descriptors, before + 9);
    // Every descriptor the walk opened has been closed once it returns.
    EXPECT_EQ(open_descriptors(), before);
}


// A tree of folders of files, and beside it a folder the walk must never list.
void make_swap_tree(const std::string& root, const std::string& outside) {
    // The outside folder holds five "secret" files, so any listing of it would show in the entry
    // paths.
    testing::make_dir(outside);
    for (int i = 0; i < 5; ++i) {
        const int file = ::open((outside + "/secret" + std::to_string(i)).c_str(),
                                O_CREAT | O_WRONLY, 0644);
        ::close(file);
    }
    testing::make_dir(root);
    // Sixteen top folders of four inner folders, each holding twenty empty files.
    for (int a = 0; a < 16; ++a) {
        const std::string top = root + "/a" + std::to_string(a);
        testing::make_dir(top);
        for (int b = 0; b < 4; ++b) {
            const std::string inner = top + "/b" + std::to_string(b);
            testing::make_dir(inner);
            for (int f = 0; f < 20; ++f) {
                const int file = ::open((inner + "/f" + std::to_string(f)).c_str(),
                                        O_CREAT | O_WRONLY, 0644);
                ::close(file);
            }
        }
    }
}

TEST(FolderWalk, FoldersSwappedForLinksWhileTheWalkRunsAreNeverFollowed) {
    for (std::size_t threads : {1u, 8u}) {
        testing::TempDir dir;
        const std::string root = dir / "root";
        const std::string outside = dir / "outside";
        make_swap_tree(root, outside);
        struct Swapper final : walk::Visitor {
            const testing::TempDir& dir;
            const std::string& root;
            const std::string& outside;
            std::vector<std::string> paths;
            std::vector<std::string> unlisted;
            int moved = 0;
            Swapper(const testing::TempDir& d, const std::string& r, const std::string& o)
                : dir(d), root(r), outside(o) {}

            // Swaps the folder at `path` for a link to the outside folder.
            void swap(const std::string& path) {
                // The folder moves aside to a fresh "moved" name in the temporary folder, and a
                // link is made only if the move worked, so the old path now points outside.
                const std::string away = dir / ("moved" + std::to_string(moved++));
                if (::rename(path.c_str(), away.c_str()) == 0) {
                    (void)::symlink(outside.c_str(), path.c_str());
                }
            }
            Decision entry(const walk::Entry& entry) override {
                paths.push_back(entry.path_text());
                if (entry.depth == 1 && entry.info.kind == platform::EntryKind::link) ++links;
                // On the very first entry, which is one of the top folders, every other top folder
                // is swapped. Its b2 goes first, while the path through the top folder still
                // reaches it.
                if (paths.size() == 1) {
                    // Every other top folder, and a folder inside each, whether
                    // listed ahead yet or not.
                    const std::string first(entry.name);
                    for (int a = 0; a < 16; ++a) {
                        const std::string top = "a" + std::to_string(a);
                        if (top == first) continue;
                        swap(root + "/" + top + "/b2");
                        swap(root + "/" + top);
                    }
                }
                // Inside the first folder, a later sibling goes once the
                // listing has started, and a file is replaced.
                if (entry.depth == 2 && paths.size() == 2) {
                    swap(std::string(entry.folder.native) + "/b3");
                    (void)::unlink((std::string(entry.folder.native) + "/b1/f3").c_str());
                    const int file = ::open((std::string(entry.folder.native) + "/b1/new").c_str(),
                                            O_CREAT | O_WRONLY, 0644);
                    ::close(file);
                }
                return Decision::enter;
            }
            void folder_end(const walk::Folder& folder, bool listed) override {
                if (!listed) unlisted.push_back(std::string(folder.text));
            }
            int links = 0;
        } visitor(dir, root, outside);
        walk::Options options;
        options.threads = threads;
        EXPECT_TRUE(walk::walk(root, visitor, options));
        // No entry path may contain "secret", which would mean a link to the outside folder had
        // been listed.
        for (const std::string& path : visitor.paths) {
            EXPECT_EQ(path.find("secret"), std::string::npos) << path << ", " << threads;
        }
        // More than 16 entries shows the first top folder's contents were walked, not just the
        // root's.
        EXPECT_GT(visitor.paths.size(), 16u);
        // The one-thread walk reads each entry's kind as it reaches it, so it
        // meets the swapped top folders as links; the threads that listed the
        // root ahead met folders, and either listed them before the swap or
        // could not open them.
        if (threads == 1) {
            // All 15 swapped top folders, every top folder but the first, must be seen as links.
            EXPECT_EQ(visitor.links, 15);
        }
    }
}

}  // namespace
}  // namespace vantrel
