// delete_files_cmd on the Windows backend, inside the profile folder (opened by
// its text) and by a verbatim path (every folder opened relative to the one
// before it from the drive root): the Windows error texts, the read-only second
// attempt, and junctions and links on the way, which are never followed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "links.hpp"
#include "platform/path.hpp"
#include "platform/profile.hpp"
#include "platform/remove_beneath.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/wide.hpp"
#include "recording_window.hpp"
#include "std_capture.hpp"
#include "temp_folder.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingWindow;

// The two line prefixes the command writes. Each expected line is one of them, then the path as
// given, ": " and the system's error text.
const std::string kRemoval = "Erreur lors de la suppression de ";
const std::string kMetadata = "Erreur lors de la lecture des métadonnées de ";

// system_error_text takes an int, while the Windows codes are DWORD.
std::string error_text(DWORD code) {
    return platform::system_error_text(static_cast<int>(code));
}

// The user's profile folder when one is known, else the system temporary folder.
fs::path profile() {
    auto home = platform::profile_folder();
    return home ? fs::path(platform::windows::to_wide(*home)) : fs::temp_directory_path();
}

class WindowsDeleteFiles : public ::testing::Test {
  protected:
    // The fixture folder's path in the form the test runs with.
    std::string at(std::string_view relative, bool verbatim = false) const {
        // With `verbatim` the joined path gets the "\\?\" prefix. The test paths are then opened
        // from the drive root rather than by their text.
        const std::string root = platform::windows::from_wide(folder_.path().wstring());
        return (verbatim ? "\\\\?\\" : "") + platform::join_path(root, relative);
    }
    // Always the plain form; setup and checks never go through the verbatim prefix.
    fs::path wide(std::string_view relative) const { return platform::windows::to_wide(at(relative)); }
    bool exists(std::string_view relative) const {
        // The name counts as present when the system can read attributes for it.
        return ::GetFileAttributesW(wide(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    void make_file(std::string_view relative, std::uint64_t size) {
        std::ofstream(wide(relative), std::ios::binary);
        fs::resize_file(wide(relative), size);
    }
    RecordingWindow::Reply run(const std::vector<std::string>& paths,
                               std::vector<std::string>& lines) {
        // Deletion failures go to standard error. The capture file is placed beside the fixture
        // folder, not inside it.
        return testing::invoke_capturing(window, "delete_files_cmd", {{"paths", paths}},
                                         STD_ERROR_HANDLE,
                                         fs::path(folder_.path()).concat(L".capture"), lines);
    }

    // Inside the profile folder, so its paths start from the home's own text.
    testing::WindowsTempFolder folder_{L"vantrel-delete-", profile()};
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

TEST_F(WindowsDeleteFiles, InsideTheHomeAndByAVerbatimPathThePartsCasesHold) {
    // Both rounds share one fixture folder. Each works in its own subfolder, "h" or "v", so the
    // first round's leftovers cannot change the second's results.
    for (const bool verbatim : {false, true}) {
        SCOPED_TRACE(verbatim ? "verbatim path" : "path inside the home");
        const std::string round = verbatim ? "v" : "h";
        fs::create_directories(wide(round + "\\folder"));
        make_file(round + "\\folder\\inside", 3);
        make_file(round + "\\five", 5);
        make_file(round + "\\readonly", 4);
        ASSERT_TRUE(::SetFileAttributesW(wide(round + "\\readonly").c_str(), FILE_ATTRIBUTE_READONLY));

        // Missing gives file not found. A missing parent folder, or a file used as a folder, gives
        // path not found. The folder, with or without a trailing back-slash, is refused with
        // access denied. "five" is given twice, and the second time it is already gone.
        const std::vector<std::string> paths = {
            at(round + "\\missing", verbatim),       at(round + "\\no_folder\\x", verbatim),
            at(round + "\\five\\x", verbatim),       at(round + "\\folder", verbatim),
            at(round + "\\folder\\", verbatim),      at(round + "\\five", verbatim),
            at(round + "\\readonly", verbatim),      at(round + "\\five", verbatim),
        };
        std::vector<std::string> lines;
        auto reply = run(paths, lines);
        ASSERT_TRUE(reply.success);
        // Only "five" (5 bytes) and "readonly" (4 bytes) are deleted: 2 files, 9 bytes.
        EXPECT_EQ(reply.value.dump(), "{\"deleted\":2,\"freed\":9}");
        // Entries 5 and 6 succeed and write nothing, so the expected lines skip them.
        EXPECT_EQ(lines, (std::vector<std::string>{
                             kMetadata + paths[0] + ": " + error_text(ERROR_FILE_NOT_FOUND),
                             kMetadata + paths[1] + ": " + error_text(ERROR_PATH_NOT_FOUND),
                             kMetadata + paths[2] + ": " + error_text(ERROR_PATH_NOT_FOUND),
                             kRemoval + paths[3] + ": " + error_text(ERROR_ACCESS_DENIED),
                             kRemoval + paths[4] + ": " + error_text(ERROR_ACCESS_DENIED),
                             kMetadata + paths[7] + ": " + error_text(ERROR_FILE_NOT_FOUND),
                         }));
        EXPECT_TRUE(exists(round + "\\folder\\inside"));
        EXPECT_FALSE(exists(round + "\\five"));
        EXPECT_FALSE(exists(round + "\\readonly"));
    }
}

// Under the verbatim prefix ".." is not resolved, so the name is invalid at the metadata read. The
// file it would reach is neither deleted nor counted.
TEST_F(WindowsDeleteFiles, AVerbatimPathCannotClimbWithDots) {
    fs::create_directories(wide("d"));
    make_file("kept", 2);
    const std::string path = at("d\\..\\kept", true);
    std::vector<std::string> lines;
    auto reply = run({path}, lines);
    EXPECT_EQ(reply.value.dump(), "{\"deleted\":0,\"freed\":0}");
    EXPECT_EQ(lines, std::vector<std::string>{kMetadata + path + ": " +
                                              error_text(ERROR_INVALID_NAME)});
    EXPECT_TRUE(exists("kept"));
}

TEST_F(WindowsDeleteFiles, JunctionsAndFolderLinksOnThePathAreNeverEntered) {
    fs::create_directories(wide("f"));
    fs::create_directories(wide("outside"));
    make_file("outside\\kept", 5);
    make_file("target", 7);
    std::vector<std::string> folder_links;
    // Links may not be creatable on this system, so only the ones actually made are tested. If
    // none are made, the test is skipped.
    if (testing::make_junction(wide("f\\junction"), wide("outside"))) folder_links.push_back("junction");
    if (testing::make_symlink(wide("f\\folder_link"), wide("outside"), true)) {
        folder_links.push_back("folder_link");
    }
    const bool file_link = testing::make_symlink(wide("f\\file_link"), wide("target"), false);
    if (folder_links.empty() && !file_link) GTEST_SKIP() << testing::kNoLinksHere;

    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (const std::string& name : folder_links) {
        for (const bool verbatim : {false, true}) {
            // For every folder link, in both path forms, two paths are given. A path through the
            // link is refused with the link-on-path text. The link named as the last part is
            // refused with access denied.
            paths.push_back(at("f\\" + name + "\\kept", verbatim));
            expected.push_back(kRemoval + paths.back() + ": " + platform::link_on_path_text(name));
            // The link itself as the last name is a folder entry: refused.
            paths.push_back(at("f\\" + name, verbatim));
            expected.push_back(kRemoval + paths.back() + ": " + error_text(ERROR_ACCESS_DENIED));
        }
    }
    // The file link is only tried in the plain form.
    if (file_link) paths.push_back(at("f\\file_link"));
    std::vector<std::string> lines;
    auto reply = run(paths, lines);
    ASSERT_TRUE(reply.success);
    // A file link goes itself and counts its target's size.
    EXPECT_EQ(reply.value.dump(), file_link ? "{\"deleted\":1,\"freed\":7}"
                                            : "{\"deleted\":0,\"freed\":0}");
    EXPECT_EQ(lines, expected);
    // Nothing reached through a link is removed, and every folder link is still present.
    EXPECT_TRUE(exists("outside\\kept"));
    EXPECT_TRUE(exists("target"));
    for (const std::string& name : folder_links) EXPECT_TRUE(exists("f\\" + name)) << name;
    if (file_link) EXPECT_FALSE(exists("f\\file_link"));
}

}  // namespace
}  // namespace vantrel
