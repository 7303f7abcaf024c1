// delete_files_cmd against folders of its paths that are links, or that become
// links while it runs: nothing outside the folders the paths name is removed,
// and the answer counts exactly what went.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "disk_fixture.hpp"
#include "platform/remove_beneath.hpp"
#include "recording_window.hpp"

namespace vantrel {
namespace {

using testing::exists_itself;
using testing::make_dir;
using testing::make_file;
using testing::make_link;
using testing::RecordingWindow;

// The two prefixes that start the console lines on standard error. One marks a failed removal and
// the other a failed metadata read, and each expected line is built from one of them.
const std::string kRemoval = "Erreur lors de la suppression de ";
const std::string kMetadata = "Erreur lors de la lecture des métadonnées de ";

// `folder` is the single name of the link met along the path, such as "alias", and not a full
// path. The line's tail is whatever link_on_path_text gives for that name.
std::string link_line(const std::string& path, std::string_view folder) {
    return kRemoval + path + ": " + platform::link_on_path_text(folder);
}

// Uses lstat, so a link reports its own size. A missing entry gives 0, and the victim files are at
// least 100 bytes, so 0 can never match them.
std::uint64_t size_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

class DeleteFilesLinks : public ::testing::Test {
  protected:
    RecordingWindow::Reply run(const std::vector<std::string>& paths,
                               std::vector<std::string>& lines) {
        // The capture lives only inside this call, and its lines are read before it ends.
        testing::CapturedFd err(2);
        auto reply = testing::invoke(window, "delete_files_cmd", {{"paths", paths}});
        lines = err.lines();
        return reply;
    }

    // Runs the command over `paths` and checks its answer and console lines.
    void expect_run(const std::vector<std::string>& paths, const std::string& answer,
                    const std::vector<std::string>& expected_lines) {
        std::vector<std::string> lines;
        auto reply = run(paths, lines);
        // An ASSERT here returns only from expect_run, so the caller's later checks still run.
        ASSERT_TRUE(reply.success);
        // Compares the dumped text, so the key order and the number format must match exactly, as
        // in {"deleted":1,"freed":4}.
        EXPECT_EQ(reply.value.dump(), answer);
        EXPECT_EQ(lines, expected_lines);
    }

    testing::TempDir dir;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

// Each path's entry itself, present or not.
void expect_present(const std::vector<std::string>& paths, bool present) {
    for (const std::string& path : paths) EXPECT_EQ(exists_itself(path), present) << path;
}

// Swaps two entries of one folder, over and over, until told to stop.
class Swapper {
  public:
    // The worker starts at once. Each RENAME_EXCHANGE swaps both names atomically, so after an
    // even number of swaps each name is back where it began.
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
                    ++swaps_;
                } else {
                    // Records the error and ends the worker, so that wait_for stops waiting
                    // instead of spinning forever.
                    failed_ = errno;
                    return;
                }
            }
        });
    }
    // Stopping here joins the worker even when an ASSERT ends the test early. Destroying a
    // joinable std::thread would call std::terminate.
    ~Swapper() { stop(); }

    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    void wait_for(std::uint64_t swaps) const {
        while (swaps_.load() < swaps && failed_.load() == 0) std::this_thread::yield();
    }
    std::uint64_t swaps() const { return swaps_.load(); }
    int failed() const { return failed_.load(); }

  private:
    std::string a_;
    std::string b_;
    // stop_ is written by the test thread and read by the worker. swaps_ and failed_ are written
    // by the worker and read by the test.
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> swaps_{0};
    std::atomic<int> failed_{0};
    std::thread thread_;
};

// The swap race, with the paths inside the home folder and outside it.
TEST_F(DeleteFilesLinks, AFolderSwappedForALinkToAVictimWhileTwoThousandPathsGoNeverReachesIt) {
    // Runs the same race twice. In the second round HOME names "elsewhere", which is never made,
    // so the paths lie outside the home.
    for (const bool inside_home : {true, false}) {
        SCOPED_TRACE(inside_home ? "paths inside the home folder" : "paths outside it");
        const std::string round = dir / (inside_home ? "inside" : "outside");
        make_dir(round);
        make_dir(round + "/home");
        testing::ScopedEnv home("HOME", inside_home ? round + "/home" : round + "/elsewhere");
        const std::string pick = round + "/home/pick";
        const std::string victim = round + "/victim";
        make_dir(pick);
        make_dir(victim);
        std::vector<std::string> paths;
        // The pick files hold 1 + i % 13 bytes and the victim files hold 100 + i bytes; i = 14,
        // for example, gives 2 and 114. The victim sizes show that the victim is untouched, and
        // the pick sizes give the bytes that should have been freed.
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "f" + std::to_string(i);
            make_file(pick + "/" + name, 1 + i % 13);
            make_file(victim + "/" + name, 100 + i);
            paths.push_back(pick + "/" + name);
        }
        // "swap" is a link to the victim. Exchanging it with pick means a path under pick
        // sometimes leads through a link into the victim.
        make_link(victim, round + "/home/swap");

        Swapper swapper(pick, round + "/home/swap");
        // Waits until the race is running before the command starts.
        swapper.wait_for(100);
        const std::uint64_t before = swapper.swaps();
        std::vector<std::string> lines;
        auto reply = run(paths, lines);
        const std::uint64_t during = swapper.swaps() - before;
        swapper.stop();
        ASSERT_EQ(swapper.failed(), 0) << "renameat2 with RENAME_EXCHANGE failed";
        // Without at least one swap during the run, the test would prove nothing about the race.
        ASSERT_GT(during, 0u) << "the folder was never swapped while the command ran";
        // The real folder back at its name.
        struct stat info {};
        ASSERT_EQ(::lstat(pick.c_str(), &info), 0);
        // An odd number of swaps leaves the link at pick's name. One more exchange puts the real
        // folder back before the files are counted.
        if (S_ISLNK(info.st_mode)) {
            ASSERT_EQ(::renameat2(AT_FDCWD, pick.c_str(), AT_FDCWD, (round + "/home/swap").c_str(),
                                  RENAME_EXCHANGE),
                      0);
        }

        ASSERT_TRUE(reply.success);
        std::uint32_t gone = 0;
        std::uint64_t gone_bytes = 0;
        // Every victim file must remain with its first size. Each pick file that went adds to the
        // expected count and to the expected bytes.
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "f" + std::to_string(i);
            ASSERT_TRUE(exists_itself(victim + "/" + name)) << name << " of the victim went";
            ASSERT_EQ(size_of(victim + "/" + name), 100u + i);
            if (!exists_itself(pick + "/" + name)) {
                ++gone;
                gone_bytes += 1 + i % 13;
            }
        }
        EXPECT_EQ(reply.value["deleted"], gone);
        EXPECT_EQ(reply.value["freed"], gone_bytes);
        // Every path that stayed has its console line, naming the path.
        ASSERT_EQ(lines.size(), 2000u - gone);
        for (const std::string& line : lines) {
            EXPECT_TRUE(line.starts_with(kRemoval + pick + "/") ||
                        line.starts_with(kMetadata + pick + "/"))
                << line;
        }
    }
}

TEST_F(DeleteFilesLinks, ALinkOnAFolderOfThePathIsNeverEnteredEvenToAFolderInsideTheHome) {
    const std::string home = dir / "home";
    make_dir(home);
    testing::ScopedEnv env("HOME", home);
    make_dir(home + "/real");
    make_file(home + "/real/x", 4);
    make_dir(dir / "outside");
    make_file(dir / "outside/y", 5);
    make_dir(home + "/a");
    // The links reach a folder below home, a folder outside it, the same folder below home by a
    // relative path, and a file.
    make_link(home + "/real", home + "/alias");         // a folder below home
    make_link(dir / "outside", home + "/a/out");        // a folder outside it
    make_link("../real", home + "/a/relative_alias");   // relative, below home
    make_file(home + "/plain", 3);
    make_link(dir / "outside/y", home + "/file_link");  // a link to a file in a folder position

    const std::vector<std::string> paths = {
        home + "/alias/x", home + "/a/out/y", home + "/a/relative_alias/x",
        home + "/file_link/y", home + "/plain/x", home + "/real/x",
    };
    // Only real/x, 4 bytes, goes, and it goes by its own path. Each link line names only the link
    // met along the path. plain is a file, so stat on plain/x fails with error 20.
    expect_run(paths, "{\"deleted\":1,\"freed\":4}",
               {
                   link_line(paths[0], "alias"),
                   link_line(paths[1], "out"),
                   link_line(paths[2], "relative_alias"),
                   link_line(paths[3], "file_link"),
                   // A file where a folder should be: what stat says of it.
                   kMetadata + paths[4] + ": Not a directory (os error 20)",
               });
    expect_present({dir / "outside/y", home + "/plain"}, true);
    expect_present({home + "/real/x"}, false);  // by its own path, last
}

TEST_F(DeleteFilesLinks, AHomeFolderReachedThroughLinksIsFollowedUpToItsOwnText) {
    // The home is a link, and a folder above it is a link too.
    make_dir(dir / "disk");
    make_dir(dir / "disk/real_home");
    make_dir(dir / "disk/real_home/sub");
    make_file(dir / "disk/real_home/sub/a", 11);
    make_file(dir / "disk/real_home/b", 22);
    make_file(dir / "disk/real_home/c", 33);
    make_file(dir / "disk/real_home/e", 55);
    make_dir(dir / "disk/other");
    make_file(dir / "disk/other/d", 44);
    // The home is reached through two links: home_link leads to mnt/real_home, and mnt is itself a
    // link to disk.
    make_link(dir / "disk", dir / "mnt");
    make_link(dir / "mnt/real_home", dir / "home_link");
    const std::string home = dir / "home_link";
    testing::ScopedEnv env("HOME", home);

    const std::vector<std::string> paths = {
        home + "/sub/a",
        home + "/b",
        // The same home by a path that holds no link: opened name by name.
        dir / "disk/real_home/c",
        // Not the home's text: its link is not followed.
        dir / "mnt/other/d",
        dir / "mnt/real_home/e",
    };
    // a, b and c go, freeing 11 + 22 + 33 = 66 bytes. e lies in the real home folder, but its text
    // passes mnt and is not the home's text, so it is refused like d.
    expect_run(paths, "{\"deleted\":3,\"freed\":66}",
               {link_line(paths[3], "mnt"), link_line(paths[4], "mnt")});
    expect_present({dir / "disk/real_home/sub/a", dir / "disk/real_home/b", dir / "disk/real_home/c"},
                   false);
    expect_present({dir / "disk/other/d", dir / "disk/real_home/e"}, true);
}

TEST_F(DeleteFilesLinks, InsideTheHomeTheLastNameKeepsItsRules) {
    const std::string home = dir / "home";
    make_dir(home);
    testing::ScopedEnv env("HOME", home);
    make_dir(home + "/d");
    make_file(home + "/d/target", 1000);
    make_link(home + "/d/target", home + "/d/file_link");
    make_dir(home + "/d/folder");
    make_link(home + "/d/folder", home + "/d/folder_link");
    make_file(home + "/d/readonly", 9);
    // The file is read-only, yet it is still removed, as the expected answer shows.
    ASSERT_EQ(::chmod((home + "/d/readonly").c_str(), 0444), 0);

    const std::vector<std::string> paths = {
        home + "/d/file_link", home + "/d/folder_link", home + "/d/folder",
        home + "/d/readonly",  home + "/d/",            home + "/d/file_link",
    };
    // 1009 bytes are freed: the link counts its target's 1000 and the read-only file its 9.
    // folder_link, folder and "d/" all name folders and are refused with error 21. The repeated
    // file_link is already gone, so its metadata read fails with error 2, and a repeated path is
    // not merged.
    const std::string is_folder = ": Is a directory (os error 21)";
    // The link goes itself and counts its target's size.
    expect_run(paths, "{\"deleted\":2,\"freed\":1009}",
               {
                   kRemoval + paths[1] + is_folder,
                   kRemoval + paths[2] + is_folder,
                   kRemoval + paths[4] + is_folder,
                   kMetadata + paths[5] + ": No such file or directory (os error 2)",
               });
    // The target and the folder link both stay; only file_link, the link itself, and the read-only
    // file go.
    expect_present({home + "/d/target", home + "/d/folder_link", home + "/d/folder"}, true);
    expect_present({home + "/d/file_link", home + "/d/readonly"}, false);
}

}  // namespace
}  // namespace vantrel
