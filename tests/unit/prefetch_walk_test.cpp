// The walk that lists ahead on several threads against the one-thread walk:
// the visitor must see the same calls, entries and decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_listing.hpp"
#include "platform/path.hpp"
#include "walk/folder_walk.hpp"

namespace vantrel {
namespace {

namespace fake = testing;
using fake::FakeListingSource;
using fake::FakeNode;
using platform::EntryKind;
using walk::Decision;

// The Mersenne twister's sequence is fixed by the standard: the same trees on
// every platform.
struct Random {
    std::mt19937_64 engine;
    std::uint64_t below(std::uint64_t n) { return engine() % n; }
    bool one_in(std::uint64_t n) { return below(n) == 0; }
};

// What a visitor decides, from what it has seen so far: the same answers for
// the same sequence of entries.
struct Rule {
    std::uint64_t stop_at = 0;        // stop at this entry (counted from 1); 0: never
    std::uint64_t descent_bound = 0;  // folders are entered while fewer entries were seen; 0: none
    std::uint32_t depth_limit = UINT32_MAX;  // folders entered while their depth is below this
    std::uint64_t skip_one_in = 0;           // folders passed over by a hash of the path
};

// Writes down every call and its answer.
class RecordingVisitor final : public walk::Visitor {
  public:
    explicit RecordingVisitor(Rule rule) : rule_(rule) {}

    Decision entry(const walk::Entry& entry) override {
        ++seen_;
        const Decision decision = decide(entry);
        const auto& info = entry.info;
        trace.push_back("entry " + entry.path_text() + " @" + std::to_string(entry.depth) + " k" +
                        std::to_string(static_cast<int>(info.kind)) + " s" +
                        std::to_string(info.size) + " t" + std::to_string(info.modified.seconds) +
                        " -> " + std::to_string(static_cast<int>(decision)));
        if (on_entry) on_entry(entry);
        return decision;
    }
    void folder_begin(const walk::Folder& folder) override {
        trace.push_back("begin " + std::string(folder.text) + " @" + std::to_string(folder.depth) +
                        " " + std::string(folder.name));
    }
    void folder_end(const walk::Folder& folder, bool listed) override {
        trace.push_back(std::string(listed ? "end " : "unlisted ") + std::string(folder.text));
    }

    std::vector<std::string> trace;
    std::function<void(const walk::Entry&)> on_entry;

  private:
    Decision decide(const walk::Entry& entry) const {
        if (rule_.stop_at != 0 && seen_ == rule_.stop_at) return Decision::stop;
        if (entry.info.kind != EntryKind::folder) return Decision::skip;
        if (rule_.descent_bound != 0 && seen_ >= rule_.descent_bound) return Decision::skip;
        if (entry.depth >= rule_.depth_limit) return Decision::skip;
        if (rule_.skip_one_in != 0 &&
            std::hash<std::string>{}(entry.path_text()) % rule_.skip_one_in == 0) {
            return Decision::skip;
        }
        return Decision::enter;
    }

    const Rule rule_;
    std::uint64_t seen_ = 0;
};

std::string random_name(Random& random, std::size_t index) {
    std::string name = (random.one_in(20) ? ".n" : "n") + std::to_string(index);
    if (random.one_in(40)) name += "\xff";  // no text form
    return name;
}

// A folder's entries, with what can go wrong in a listing.
void fill(FakeNode& folder, Random& random, int depth, std::size_t fan, int& budget) {
    if (random.one_in(25)) folder.open_fails = true;
    const std::size_t count = fan == 0 ? 0 : random.below(fan + 1);
    for (std::size_t i = 0; i < count && budget > 0; ++i, --budget) {
        const std::uint64_t kind = random.below(10);
        const std::string name = random_name(random, i);
        if (kind < 3 && depth > 0) {
            FakeNode& child = folder.add(fake::fake_folder(name));
            fill(child, random, depth - 1, fan, budget);
        } else if (kind == 3) {
            folder.add(fake::fake_link(name));
        } else {
            folder.add(fake::fake_file(name, random.below(1'000'000)));
        }
    }
    if (!folder.children.empty() && random.one_in(15)) {
        folder.read_fails_at = random.below(folder.children.size());
    }
    if (!folder.children.empty() && random.one_in(12)) {
        folder.entry_errors.insert(random.below(folder.children.size()));
    }
}

enum class Shape { bushy, deep_chain, big_folder, wide };

FakeNode generate(Shape shape, Random& random) {
    FakeNode root = fake::fake_folder("root");
    int budget = 3000;
    switch (shape) {
        case Shape::bushy:
            fill(root, random, 5, 8, budget);
            break;
        case Shape::wide:
            fill(root, random, 2, 60, budget);
            break;
        case Shape::deep_chain: {
            // A chain with a few entries beside each level.
            FakeNode* level = &root;
            const std::size_t depth = 200 + random.below(1500);
            for (std::size_t i = 0; i < depth; ++i) {
                if (random.one_in(3)) level->add(fake::fake_file("f" + std::to_string(i)));
                if (random.one_in(5)) {
                    FakeNode& side = level->add(fake::fake_folder("s" + std::to_string(i)));
                    int side_budget = 4;
                    fill(side, random, 1, 3, side_budget);
                }
                if (random.one_in(9)) level->add(fake::fake_link("l" + std::to_string(i)));
                level->add(fake::fake_folder("d" + std::to_string(i)));
                level = &level->children.back();
                if (random.one_in(60)) level->entry_errors.insert(0);
            }
            break;
        }
        case Shape::big_folder: {
            // More entries than a thread reads ahead of one folder, folders among them.
            FakeNode& big = root.add(fake::fake_folder("big"));
            const std::size_t count = 4500 + random.below(3000);
            for (std::size_t i = 0; i < count; ++i) {
                if (random.one_in(300)) {
                    FakeNode& inner = big.add(fake::fake_folder("g" + std::to_string(i)));
                    int inner_budget = 20;
                    fill(inner, random, 2, 5, inner_budget);
                } else {
                    big.add(fake::fake_file("b" + std::to_string(i), i));
                }
            }
            root.add(fake::fake_folder("after", {fake::fake_file("last")}));
            break;
        }
    }
    return root;
}

struct WalkRun {
    std::vector<std::string> trace;
    std::size_t readers = 0;
    int holding_after = 0;
};

WalkRun run_walk(const FakeNode& tree, const Rule& rule, walk::Options options, std::size_t threads) {
    FakeListingSource source("R", tree);
    source.shared = true;
    source.spin_per_entry = 3000;
    RecordingVisitor visitor(rule);
    options.threads = threads;
    EXPECT_TRUE(walk::walk(source, "R", visitor, options));
    return {std::move(visitor.trace), source.readers.size(), source.holding};
}

TEST(PrefetchWalk, GeneratedTreesGiveTheOneThreadSequenceOfEntriesAndDecisions) {
    const Shape shapes[] = {Shape::bushy, Shape::deep_chain, Shape::big_folder, Shape::wide};
    int compared = 0;
    int listed_on_threads = 0;  // walks where other threads than the visitor's listed
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        for (Shape shape : shapes) {
            Random random{std::mt19937_64(seed * 7919 + static_cast<std::uint64_t>(shape))};
            const FakeNode tree = generate(shape, random);
            Rule rule;
            if (random.one_in(3)) rule.stop_at = 1 + random.below(400);
            if (random.one_in(3)) rule.descent_bound = 1 + random.below(300);
            if (random.one_in(3)) rule.depth_limit = 1 + static_cast<std::uint32_t>(random.below(5));
            if (random.one_in(2)) rule.skip_one_in = 2 + random.below(6);
            walk::Options options;
            options.root_is_entry = random.one_in(3);
            options.folders_by_path_text = random.one_in(2);
            const std::size_t bounds[] = {1, 3, 32};
            options.max_open_listings = bounds[random.below(3)];
            // The hint right, too low (the visitor lists those itself), or absent.
            if (rule.depth_limit != UINT32_MAX && !random.one_in(4)) {
                options.deepest_entered = rule.depth_limit - 1 - (random.one_in(3) ? 1 : 0);
            }
            const WalkRun sequential = run_walk(tree, rule, options, 1);
            EXPECT_LE(sequential.readers, 1u);
            for (std::size_t threads : {2u, 8u}) {
                const WalkRun ahead = run_walk(tree, rule, options, threads);
                ASSERT_EQ(ahead.trace, sequential.trace)
                    << "seed " << seed << " shape " << static_cast<int>(shape) << " threads "
                    << threads;
                // The workers (one fewer, at least two) and the visitor's thread.
                EXPECT_LE(ahead.readers, std::max<std::size_t>(threads, 3));
                EXPECT_EQ(ahead.holding_after, 0) << "a listing stayed open";
                ++compared;
                listed_on_threads += ahead.readers > 1;
            }
        }
    }
    EXPECT_EQ(compared, 320);
    EXPECT_GT(listed_on_threads, 32);
}

// A tree of 10 x 10 folders of 30 files, with a few of the things a listing
// meets, in fixed places.
FakeNode stop_tree() {
    FakeNode root = fake::fake_folder("root");
    for (int a = 0; a < 10; ++a) {
        FakeNode& top = root.add(fake::fake_folder("a" + std::to_string(a)));
        for (int b = 0; b < 10; ++b) {
            FakeNode& inner = top.add(fake::fake_folder("b" + std::to_string(b)));
            for (int f = 0; f < 30; ++f) inner.add(fake::fake_file("f" + std::to_string(f)));
        }
        top.add(fake::fake_link("link"));
        top.add(fake::fake_folder("empty"));
    }
    root.children[3].children[4].open_fails = true;
    root.children[5].children[0].read_fails_at = 10;
    return root;
}

TEST(PrefetchWalk, AStopAtAnyKindOfPointEndsBothWalksAtTheSameEntryAndPromptly) {
    struct Case {
        const char* point;
        std::string stop_path;  // the entry answered with stop
    };
    const Case cases[] = {
        {"the first entry", "R/a0"},
        {"a folder before it is entered", "R/a2/b3"},
        {"the first entry of a folder listed ahead", "R/a6/b0/f0"},
        {"the last entry of a folder", "R/a1/b9/f29"},
        {"a link", "R/a4/link"},
        {"the entry after a folder that cannot be opened", "R/a3/b5"},
        {"the entry after a listing failed", "R/a5/b1"},
        {"an empty folder", "R/a8/empty"},
        {"the last entry of the walk", "R/a9/empty"},
    };
    const FakeNode tree = stop_tree();
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> traces;
        for (std::size_t threads : {1u, 8u}) {
            FakeListingSource source("R", tree);
            source.shared = true;
            RecordingVisitor visitor({});
            bool stopped = false;
            // Stops through the rule of an outer visitor: the recorded answer
            // is the one given.
            struct Stopper final : walk::Visitor {
                RecordingVisitor& inner;
                const std::string& stop_path;
                bool& stopped;
                Stopper(RecordingVisitor& v, const std::string& p, bool& s)
                    : inner(v), stop_path(p), stopped(s) {}
                Decision entry(const walk::Entry& entry) override {
                    const Decision decision = inner.entry(entry);
                    // The table writes paths with "/", whatever the platform joins with.
                    std::string path = entry.path_text();
                    std::replace(path.begin(), path.end(), '\\', '/');
                    if (path != stop_path) return decision;
                    stopped = true;
                    inner.trace.push_back("stop");
                    return Decision::stop;
                }
                void folder_begin(const walk::Folder& f) override { inner.folder_begin(f); }
                void folder_end(const walk::Folder& f, bool l) override { inner.folder_end(f, l); }
            } stopper(visitor, c.stop_path, stopped);
            walk::Options options;
            options.threads = threads;
            EXPECT_TRUE(walk::walk(source, "R", stopper, options));
            EXPECT_TRUE(stopped) << c.point;
            EXPECT_EQ(visitor.trace.back(), "stop") << c.point << ": nothing after the stop";
            EXPECT_EQ(source.holding, 0) << c.point;
            // Past what the visitor entered, at most the work ahead was opened
            // (8 folders per thread).
            std::size_t entered = 0;
            for (const std::string& line : visitor.trace) entered += line.starts_with("begin");
            EXPECT_LE(source.opened.size(), entered + 64) << c.point;
            traces.push_back(std::move(visitor.trace));
        }
        EXPECT_EQ(traces[1], traces[0]) << c.point;
    }
}

TEST(PrefetchWalk, PastADescentBoundTheWorkAheadEnds) {
    // 2,000 folders of one file; the visitor enters folders for its first 30
    // entries only, as the scans' descent bounds do.
    FakeNode root = fake::fake_folder("root");
    for (int a = 0; a < 40; ++a) {
        FakeNode& top = root.add(fake::fake_folder("a" + std::to_string(a)));
        for (int b = 0; b < 50; ++b) top.add(fake::fake_folder("b" + std::to_string(b), {fake::fake_file("f")}));
    }
    for (std::size_t threads : {1u, 8u}) {
        FakeListingSource source("R", root);
        source.shared = true;
        Rule rule;
        rule.descent_bound = 30;
        RecordingVisitor visitor(rule);
        walk::Options options;
        options.threads = threads;
        EXPECT_TRUE(walk::walk(source, "R", visitor, options));
        std::size_t entered = 0;
        for (const std::string& line : visitor.trace) entered += line.starts_with("begin");
        // What was read ahead and then passed over: a few rounds of the work
        // ahead, not the 2,000 folders.
        EXPECT_LE(source.opened.size(), entered + 4 * 64) << threads;
        EXPECT_EQ(source.holding, 0);
    }
}

TEST(PrefetchWalk, OneFolderIsListedOnTheVisitorsThreadAlone) {
    FakeNode root = fake::fake_folder("root");
    for (int f = 0; f < 100; ++f) root.add(fake::fake_file("f" + std::to_string(f)));
    root.add(fake::fake_folder("unentered", {fake::fake_file("inner")}));
    FakeListingSource source("R", root);
    source.shared = true;
    RecordingVisitor visitor({.depth_limit = 0});
    walk::Options options;
    options.threads = 8;
    options.deepest_entered = 0;
    EXPECT_TRUE(walk::walk(source, "R", visitor, options));
    EXPECT_EQ(visitor.trace.size(), 103u);
    EXPECT_EQ(source.readers.size(), 1u);
    EXPECT_EQ(source.opened, std::vector<std::string>{"root"});
}

// Both walks: a folder that cannot be opened for want of descriptors or memory
// is no folder to pass over. The walk fails there, whether the folder is the
// root, the visitor's own or one listed ahead, and nothing after it reaches
// the visitor.
TEST(PrefetchWalk, AFolderThatLacksResourcesFailsBothWalks) {
    const std::string expected =
        "Stopped before the end, out of system resources: Too many open files";
    for (std::size_t threads : {1u, 4u}) {
        for (const bool at_root : {false, true}) {
            FakeNode root = fake::fake_folder("root");
            root.add(fake::fake_folder("a", {fake::fake_file("x"),
                                             fake::fake_folder("y", {fake::fake_file("z")})}));
            root.add(fake::fake_folder("c", {fake::fake_file("w")}));
            (at_root ? root : root.children[0].children[1]).open_lacks_resources = true;  // y
            FakeListingSource source("R", root);
            source.shared = true;
            RecordingVisitor visitor({});
            walk::Options options;
            options.threads = threads;
            const walk::WalkResult walked = walk::walk(source, "R", visitor, options);
            ASSERT_FALSE(walked) << threads;
            EXPECT_EQ(walked.error(), expected) << threads;
            const std::string y = platform::join_path(platform::join_path("R", "a"), "y");
            const std::string last = at_root ? "begin R @0 R" : "begin " + y + " @2 y";
            ASSERT_FALSE(visitor.trace.empty());
            EXPECT_EQ(visitor.trace.back(), last) << threads;
            EXPECT_EQ(source.holding, 0) << threads;
        }
    }
}

// An exception where the walk lists (memory that cannot be had) ends the walk
// with a failure on the visitor's thread, also when a thread listing ahead
// throws it; so does one from the visitor. No thread is left behind and no
// listing stays open.
TEST(PrefetchWalk, AnExceptionOnAnyThreadOfTheWalkEndsItWithAFailure) {
    const std::string out_of_memory =
        "Stopped before the end, out of system resources: out of memory";
    for (std::size_t threads : {1u, 4u}) {
        FakeNode root = fake::fake_folder("root");
        for (int i = 0; i < 20; ++i) {
            root.add(fake::fake_folder("d" + std::to_string(i), {fake::fake_file("f")}));
        }
        root.children[15].open_throws = true;
        FakeListingSource source("R", root);
        source.shared = true;
        RecordingVisitor visitor({});
        // A slow first entry: the threads listing ahead reach d15 first.
        visitor.on_entry = [&, slept = false](const walk::Entry&) mutable {
            if (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            slept = true;
        };
        walk::Options options;
        options.threads = threads;
        const walk::WalkResult walked = walk::walk(source, "R", visitor, options);
        ASSERT_FALSE(walked) << threads;
        EXPECT_EQ(walked.error(), out_of_memory) << threads;
        ASSERT_EQ(source.throwers.size(), 1u) << threads;
        const bool on_visitors_thread = source.throwers.count(std::this_thread::get_id()) == 1;
        EXPECT_EQ(on_visitors_thread, threads == 1);
        EXPECT_NE(visitor.trace.back(), "end R");
        EXPECT_EQ(source.holding, 0) << threads;

        FakeListingSource plain(
            "R", fake::fake_folder("root", {fake::fake_file("a"), fake::fake_file("b")}));
        plain.shared = true;
        RecordingVisitor throwing({});
        throwing.on_entry = [](const walk::Entry& entry) {
            if (entry.name == "b") throw std::runtime_error("no such record");
        };
        const walk::WalkResult failed = walk::walk(plain, "R", throwing, options);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Stopped before the end, an internal failure: no such record");
        EXPECT_EQ(plain.holding, 0);
    }
}

}  // namespace
}  // namespace vantrel
