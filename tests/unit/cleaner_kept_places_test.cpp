// The application-cache scan and clean over a profile laid out as a real
// Windows profile is: live databases and our own data folder among true junk.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cleaning_fixture.hpp"
#include "commands/cleaner/cleaner.hpp"
#include "commands/cleaner/kept_places.hpp"
#include "hooked_listing_source.hpp"
#include "platform/places.hpp"
#include "recording_window.hpp"
#include "scoped_env.hpp"
#include "tree_fixture.hpp"

namespace vantrel {
namespace {

using shell::Json;
using testing::RecordingWindow;
using testing::ScopedEnv;
using testing::tree::make_dir;

using PathSet = std::set<std::string>;

class AppCacheProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (dir.path().empty()) GTEST_SKIP() << "no folder whose path the filter ignores";
        make_dir(roaming());
        make_dir(local());
    }

    std::string roaming() const { return dir / "Roaming"; }
    std::string local() const { return dir / "Local"; }

    // `relative` is written with '/' below the profile's AppData.
    std::string file(const std::string& relative) {
        const std::string path = dir / relative;
        make_dir(testing::tree::text(testing::tree::native(path).parent_path()));
        testing::tree::make_file(path, 10 + relative.size());
        all_files.insert(path);
        return path;
    }

    RecordingWindow::Reply run(const std::string& command) {
        return testing::tree::invoke_capturing_output(window, command, Json::object(), dir.path(),
                                                      lines);
    }

    PathSet files_left() const {
        PathSet left;
        for (const std::string& path : all_files) {
            if (testing::tree::exists_itself(path)) left.insert(path);
        }
        return left;
    }

    testing::NeutralDir dir;
    ScopedEnv temp_env{"TEMP", dir / "Local/Temp"};
    ScopedEnv app_data_env{"APPDATA", dir / "Roaming"};
    ScopedEnv local_env{"LOCALAPPDATA", dir / "Local"};
    // Our own data folder is the local application data's on Windows and the
    // XDG data folder's elsewhere: both are "Local" here.
    ScopedEnv data_home_env{"XDG_DATA_HOME", dir / "Local"};
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::vector<std::string> lines;
    PathSet all_files;
};

TEST_F(AppCacheProfile, TheScanListsOnlyTheJunkAndTheCleanDeletesExactlyThat) {
    // LevelDB databases: an extension's storage (a wallet's vault, say) and an
    // Electron application's local storage, with a repair folder inside it.
    const std::string extension =
        "Local/Google/Chrome/User Data/Default/Local Extension "
        "Settings/nkbihfbeogaeaoehlefnkodbefgpgknn/";
    const std::string electron = "Roaming/Signal/Local Storage/leveldb/";
    for (const std::string& db : {extension, electron}) {
        for (const char* name :
             {"CURRENT", "MANIFEST-000001", "000003.log", "000005.ldb", "LOCK", "LOG", "LOG.old"}) {
            file(db + name);
        }
    }
    file(electron + "lost/000002.log");
    // A LevelDB database in a folder whose name says "cache".
    for (const char* name : {"CURRENT", "MANIFEST-000004", "000006.log"}) {
        file("Local/App/Code Cache/index/" + std::string(name));
    }
    // An ESE database, as the system's web cache keeps it, beside a stray
    // temporary file that is no part of it.
    const std::string web_cache = "Local/Microsoft/Windows/WebCache/";
    for (const char* name : {"WebCacheV01.dat", "WebCacheV01.jfm", "V01.chk", "V01.log",
                             "V0100001.log", "V01tmp.log", "V01res00001.jrs", "V01res00002.jrs"}) {
        file(web_cache + name);
    }
    // Our own data folder: the window's browser profile and the remembered port.
    for (const char* name :
         {"EBWebView/Default/Cache/Cache_Data/data_0",
          "EBWebView/Default/Local Storage/leveldb/000003.log", "loopback-port", "x.tmp"}) {
        file("Local/com.vantrel.app/" + std::string(name));
    }
    // What is no junk: a document, settings, and a file named CURRENT that no
    // manifest makes a database.
    file("Roaming/App/settings.json");
    file("Roaming/Notes/CURRENT");

    // The junk.
    const PathSet junk{
        file("Local/App/Cache/f_000001"), file("Local/Microsoft/Windows/INetCache/x.tmp"),
        file("Local/Temp/a.tmp"),         file("Roaming/App/old.bak"),
        file("Roaming/Notes/today.log"),  // a log of no database
        file(web_cache + "stale.tmp"),    file("Local/App/Cache/blob.dat"),
    };

    auto scan = run("scan_for_cleaning_cmd");
    ASSERT_TRUE(scan.success) << scan.value;
    PathSet listed;
    std::uint64_t listed_bytes = 0;
    for (const Json& f : scan.value["files"]) {
        if (f["category"] != "cache") continue;
        listed.insert(f["path"].get<std::string>());
        listed_bytes += f["size"].get<std::uint64_t>();
    }
    EXPECT_EQ(listed, junk);
    EXPECT_EQ(scan.value["categories"][3]["files_count"], junk.size());

    auto clean = run("clean_app_cache_cmd");
    ASSERT_TRUE(clean.success) << clean.value;
    EXPECT_EQ(clean.value["files_deleted"], junk.size());
    EXPECT_EQ(clean.value["space_freed"], listed_bytes);
    PathSet expected_left;
    for (const std::string& path : all_files) {
        if (!junk.contains(path)) expected_left.insert(path);
    }
    EXPECT_EQ(files_left(), expected_left);
}

// The system's listings, noting the name of every sub-folder opened.
class OpenedFolders final : public testing::HookedSystemSource {
  public:
    std::multiset<std::string> opened;

  private:
    void before_open_child(std::string_view name) override { opened.insert(std::string(name)); }
};

// On POSIX the protected text ".app/" keeps what lies below the folder's
// name already; on Windows, where the path holds back-slashes, only the skip
// does. Either way the walk never enters it, while a folder of the same name
// elsewhere is walked as any other.
TEST_F(AppCacheProfile, OurOwnDataFolderIsNeverEntered) {
    const std::string own = file("Local/com.vantrel.app/EBWebView/x.tmp");
    file("Local/Vendor/com.vantrel.app/Cache/data_0");
    OpenedFolders source;
    commands::cleaner::CleanCounters counters;
    commands::cleaner::clean_filtered_files_in(source, local(), counters);
    EXPECT_EQ(source.opened, (std::multiset<std::string>{"Vendor", "com.vantrel.app", "Cache"}));
    EXPECT_TRUE(testing::tree::exists_itself(own));
}

TEST(EseFileNames, TheDatabasesOwnExtensionsInAnyLetterCase) {
    using commands::cleaner::is_ese_file_name;
    for (const char* name : {"WebCacheV01.dat", "MSS.edb", "V01.log", "V01.CHK", "V01res00001.jrs",
                             "WebCacheV01.jfm"}) {
        EXPECT_TRUE(is_ese_file_name(name)) << name;
    }
    for (const char* name : {"stale.tmp", "V01.log.bak", "chk", "data.json"}) {
        EXPECT_FALSE(is_ese_file_name(name)) << name;
    }
}

TEST(AppDataFolder, WhereTheWindowKeepsItsData) {
#ifdef _WIN32
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
    EXPECT_EQ(platform::app_data_folder("com.vantrel.app"),
              "C:\\Users\\ana\\AppData\\Local\\com.vantrel.app");
    ScopedEnv empty("LOCALAPPDATA", "");
    EXPECT_EQ(platform::app_data_folder("com.vantrel.app"), std::nullopt);
#else
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(platform::app_data_folder("com.vantrel.app"),
              "/home/ana/.local/share/com.vantrel.app");
    ScopedEnv absolute("XDG_DATA_HOME", "/data/");
    EXPECT_EQ(platform::app_data_folder("com.vantrel.app"), "/data/com.vantrel.app");
#endif
}

}  // namespace
}  // namespace vantrel
