// The disk commands through the real dispatcher on the Windows backend: the
// Windows error texts of deletion, the read-only second attempt and back-slash
// joins in the answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/wide.hpp"
#include "recording_window.hpp"
#include "std_capture.hpp"
#include "temp_folder.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::invoke;
using testing::RecordingWindow;

// Each test gets a fresh temporary folder and its own recording window, through which commands go
// to the real dispatcher.
class WindowsCommands : public ::testing::Test {
  protected:
    // The folder's wide path turned into UTF-8 text, the form the commands take and answer with.
    std::string root() const { return platform::windows::from_wide(root_.wstring()); }
    // `relative` uses back-slashes.
    std::string at(std::string_view relative) const {
        // The join is platform::join_path's, so the expected answers are built the same way the
        // command builds its own.
        return platform::join_path(root(), relative);
    }
    fs::path wide(std::string_view relative) const {
        return platform::windows::to_wide(at(relative));
    }

    // The stream is a temporary, so the empty file is closed at the end of its statement. Only
    // then is it resized, which fills it with `size` zero bytes.
    void make_file(std::string_view relative, std::uint64_t size) {
        std::ofstream(wide(relative), std::ios::binary);
        fs::resize_file(wide(relative), size);
    }

    // Runs `command` with standard error (or output) sent to a file; gives its lines.
    RecordingWindow::Reply run(std::string_view command, Json args, DWORD stream,
                               std::vector<std::string>& lines) {
        // Beside the fixture folder, so the walks never see it.
        return testing::invoke_capturing(window, std::string(command), std::move(args), stream,
                                         fs::path(root_).concat(L".capture"), lines);
    }

    testing::WindowsTempFolder folder_{L"vantrel-commands-"};
    // A reference into `folder_`. It is only valid because `folder_` is declared, and so
    // constructed, before it.
    const fs::path& root_ = folder_.path();
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

// Four paths go in one call. The missing one fails at the metadata read. The folder is refused
// with access denied and left whole. The two files are deleted, including the read-only one.
TEST_F(WindowsCommands, DeleteFilesReportsWindowsErrorsAndRemovesReadOnlyFiles) {
    fs::create_directory(wide("folder"));
    make_file("folder\\inside", 3);
    make_file("five", 5);
    make_file("readonly", 4);
    // With this attribute set the first deletion fails, so the file goes only if the command makes
    // its read-only second attempt.
    ASSERT_TRUE(::SetFileAttributesW(wide("readonly").c_str(), FILE_ATTRIBUTE_READONLY));

    std::vector<std::string> lines;
    auto reply = run("delete_files_cmd",
                     {{"paths", {at("missing"), at("folder"), at("five"), at("readonly")}}},
                     STD_ERROR_HANDLE, lines);
    ASSERT_TRUE(reply.success);
    // Two files deleted, and 5 + 4 = 9 bytes freed. The folder's 3-byte content is not counted.
    EXPECT_EQ(reply.value.dump(), "{\"deleted\":2,\"freed\":9}");
    // Only failures write a line, in the order of the paths. Each line is the French prefix, the
    // path as given, and the system's own text for the error.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Erreur lors de la lecture des métadonnées de " + at("missing") + ": " +
                             platform::system_error_text(ERROR_FILE_NOT_FOUND),
                         "Erreur lors de la suppression de " + at("folder") + ": " +
                             platform::system_error_text(ERROR_ACCESS_DENIED),
                     }));
    // The refused folder keeps its content, so nothing below it was touched.
    EXPECT_TRUE(fs::exists(wide("folder\\inside")));
    EXPECT_FALSE(fs::exists(wide("five")));
    EXPECT_FALSE(fs::exists(wide("readonly")));
}

// An 11,000,000-byte file two levels down and a 10-byte file at the root. The test checks the
// folder list, the type table and the disk total.
TEST_F(WindowsCommands, AdvancedAnalysisJoinsFolderPathsWithBackSlashes) {
    fs::create_directories(wide("sub\\inner"));
    make_file("sub\\inner\\movie.MKV", 11'000'000);
    make_file("small.txt", 10);

    std::vector<std::string> lines;
    // This command's lines go to standard output, so that stream is the one captured.
    auto reply = run("analyze_disk_advanced_cmd", {{"rootPath", root()}}, STD_OUTPUT_HANDLE, lines);
    ASSERT_TRUE(reply.success) << reply.value.dump();
    const Json& folders = reply.value["largest_folders"];
    ASSERT_EQ(folders.size(), 1u) << reply.value.dump();
    // The reported folder path must be the back-slash join of the root and "sub\inner".
    EXPECT_EQ(folders[0]["path"], at("sub\\inner"));
    EXPECT_EQ(folders[0]["size"], 11'000'000);
    // The table key is the lower-case "mkv", although the file's extension is written "MKV".
    EXPECT_TRUE(reply.value["file_type_distribution"].contains("mkv")) << reply.value.dump();
    EXPECT_GT(reply.value["total_space"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace vantrel
