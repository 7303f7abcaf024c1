// Cleaning the loopback window's browser profile of what another server on our
// port can have left: on a fixture laid out as Chromium lays out its user data
// folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "shell/loopback/browser_profile.hpp"

namespace vantrel::shell::loopback {
namespace {

namespace fs = std::filesystem;

class BrowserProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("vantrel-profile-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        profile = root / "browser-profile";
        // What a browser keeps, which stays.
        for (const char* kept :
             {"Local State", "Default/Preferences", "Default/Local Storage/leveldb/000003.log",
              "Default/Session Storage/000003.log", "Default/Code Cache/js/index",
              "Profile 1/Preferences"}) {
            put(kept);
        }
        // What another server's page can leave: its service worker and the HTTP cache.
        for (const char* left :
             {"Default/Service Worker/Database/000003.log",
              "Default/Service Worker/ScriptCache/2cc80dabc69f58b6_0",
              "Default/Service Worker/CacheStorage/4b2f/index", "Default/Cache/Cache_Data/index",
              "Default/Cache/Cache_Data/data_1", "Default/Cache/Cache_Data/f_000001",
              "Profile 1/Cache/Cache_Data/index"}) {
            put(left);
        }
        outside = root / "outside";
        fs::create_directories(outside);
        std::ofstream(outside / "keep.txt") << "kept";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void put(const std::string& relative) {
        fs::path path = profile / fs::path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    std::string text(const fs::path& path) const {
        auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    }

    fs::path root, profile, outside;
};

TEST_F(BrowserProfileTest, RemovesServiceWorkersAndTheCacheOfEveryProfileAndNothingElse) {
#if !defined(_WIN32)
    // A link to a file inside goes itself; what it names stays.
    fs::create_symlink(outside / "keep.txt", profile / "Default/Service Worker/file-link");
#endif
    ProfileCleaning cleaning = clean_browser_profile(text(profile));
    EXPECT_FALSE(cleaning.in_use);
    EXPECT_TRUE(cleaning.failures.empty()) << cleaning.failures.front();
    EXPECT_FALSE(fs::exists(profile / "Default/Service Worker"));
    EXPECT_FALSE(fs::exists(profile / "Default/Cache"));
    EXPECT_FALSE(fs::exists(profile / "Profile 1/Cache"));
    EXPECT_EQ(cleaning.removed.size(), 3u);
    for (const char* kept :
         {"Local State", "Default/Preferences", "Default/Local Storage/leveldb/000003.log",
          "Default/Session Storage/000003.log", "Default/Code Cache/js/index",
          "Profile 1/Preferences"}) {
        EXPECT_TRUE(fs::exists(profile / fs::path(kept))) << kept;
    }
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

#if !defined(_WIN32)
    // A link to a folder is never entered: it stays (the folder removals refuse
    // links), with what holds it, and is reported; what it names stays whole.
    put("Default/Cache/Cache_Data/index");
    fs::create_directory_symlink(outside, profile / "Default/Cache/Cache_Data/link");
    ProfileCleaning linked = clean_browser_profile(text(profile));
    ASSERT_EQ(linked.failures.size(), 1u);
    EXPECT_NE(linked.failures[0].find("Cache_Data/link: "), std::string::npos)
        << linked.failures[0];
    EXPECT_TRUE(fs::is_symlink(profile / "Default/Cache/Cache_Data/link"));
    EXPECT_FALSE(fs::exists(profile / "Default/Cache/Cache_Data/index"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    fs::remove(profile / "Default/Cache/Cache_Data/link");
#endif

    // Again, with nothing left to remove; and a profile not made yet.
    ProfileCleaning again = clean_browser_profile(text(profile));
    EXPECT_TRUE(again.failures.empty());
    EXPECT_FALSE(fs::exists(profile / "Default/Cache"));
    ProfileCleaning none = clean_browser_profile(text(root / "no-profile"));
    EXPECT_TRUE(none.removed.empty() && none.failures.empty() && !none.in_use);
}

#if !defined(_WIN32)
// The lock link Chromium keeps while it runs: "<host>-<pid>".
std::string this_host() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

pid_t ended_process() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(BrowserProfileTest, AProfileABrowserRunsOnIsLeftAlone) {
    const fs::path lock = profile / "SingletonLock";
    struct Case {
        std::string what, target;
        bool in_use;
    };
    const Case cases[] = {
        {"a browser of this machine that runs", this_host() + "-" + std::to_string(getpid()), true},
        {"another machine's browser", "elsewhere.example-" + std::to_string(getpid()), true},
        {"a lock that cannot be read", "garbled", true},
        {"a browser that has ended", this_host() + "-" + std::to_string(ended_process()), false},
    };
    for (const auto& c : cases) {
        fs::remove(lock);
        fs::create_symlink(c.target, lock);
        EXPECT_EQ(browser_profile_in_use(text(profile)), c.in_use) << c.what;
    }
    fs::remove(lock);
    fs::create_symlink(this_host() + "-" + std::to_string(getpid()), lock);
    ProfileCleaning cleaning = clean_browser_profile(text(profile));
    EXPECT_TRUE(cleaning.in_use);
    EXPECT_TRUE(cleaning.removed.empty());
    EXPECT_TRUE(fs::exists(profile / "Default/Service Worker/Database/000003.log"));
    EXPECT_TRUE(fs::exists(profile / "Default/Cache/Cache_Data/index"));
    fs::remove(lock);
    EXPECT_FALSE(browser_profile_in_use(text(profile))) << "no lock at all";
}
#else
TEST_F(BrowserProfileTest, AProfileABrowserRunsOnIsLeftAlone) {
    // As a running browser holds its lock file: open for writing, shared for reading.
    const std::wstring lock = (profile / "lockfile").wstring();
    HANDLE held = CreateFileW(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(browser_profile_in_use(text(profile)));
    ProfileCleaning cleaning = clean_browser_profile(text(profile));
    EXPECT_TRUE(cleaning.in_use);
    EXPECT_TRUE(fs::exists(profile / "Default/Cache/Cache_Data/index"));
    CloseHandle(held);
    EXPECT_FALSE(browser_profile_in_use(text(profile))) << "the lock went with the browser";
    // A lock file a browser left when it ended does not count.
    std::ofstream(profile / "lockfile") << "";
    EXPECT_FALSE(browser_profile_in_use(text(profile)));
    EXPECT_FALSE(clean_browser_profile(text(profile)).in_use);
    EXPECT_FALSE(fs::exists(profile / "Default/Cache"));
}
#endif

}  // namespace
}  // namespace vantrel::shell::loopback
