// The Windows forms of the digest, the whole-file read, the places, the system
// drive and the startup listing.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "commands/malware_detector/malware_detector.hpp"
#include "platform/file_digest.hpp"
#include "platform/folder_listing.hpp"
#include "platform/path.hpp"
#include "platform/places.hpp"
#include "platform/read_file.hpp"
#include "platform/sys_error.hpp"
#include "platform/system_drive.hpp"
#include "platform/windows/wide.hpp"
#include "temp_folder.hpp"

namespace vantrel {
namespace {

using commands::malware_detector::calculate_file_hash;

// This is the digest's size bound in bytes, 10 × 1024 × 1024. The cases below make files one byte
// under it and exactly at it.
constexpr std::uint64_t kLimit = 10'485'760;
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// 10,485,759 zero bytes, as Python's hashlib gives it.
const std::string kBelowLimitZerosDigest =
    "9ab1520f9cb2747102f57a449fa1704bd285f1a6e598c3e0988811859043a448";

// This test helper owns a temporary folder. Each method builds a path under it with join_path,
// creates something there and returns the path as UTF-8 text, ready for the platform functions.
class Folder {
  public:
    std::string text() const { return platform::windows::from_wide(folder_.path().wstring()); }
    std::string operator/(std::string_view name) const { return platform::join_path(text(), name); }

    std::string write(std::string_view name, std::string_view content) const {
        const std::string path = *this / name;
        // The UTF-8 path is widened before it reaches std::ofstream, so the file is opened by its
        // wide name.
        std::ofstream(std::filesystem::path(platform::windows::to_wide(path)), std::ios::binary)
            << content;
        return path;
    }
    // A file of `size` zero bytes.
    std::string sized(std::string_view name, std::uint64_t size) const {
        const std::string path = *this / name;
        // Moving the file pointer to `size` and setting the end there makes the file that long
        // without writing any bytes. The added bytes read as zeros, which is what
        // kBelowLimitZerosDigest is the digest of. The calls' results are not checked.
        HANDLE file = ::CreateFileW(platform::windows::to_wide(path).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, 0, nullptr);
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        ::SetEndOfFile(file);
        ::CloseHandle(file);
        return path;
    }
    std::string make_folder(std::string_view name) const {
        const std::string path = *this / name;
        ::CreateDirectoryW(platform::windows::to_wide(path).c_str(), nullptr);
        return path;
    }

  private:
    testing::WindowsTempFolder folder_{L"vantrel-facility-"};
};

// This gives the same system text the platform layer reports for a Windows code, so the cases
// compare against the system's own wording.
std::string os_error(DWORD code) {
    return platform::system_error_text(static_cast<int>(code));
}

TEST(WindowsDigest, SizesAroundTheLimitAndWhatIsNoFile) {
    Folder dir;
    const std::string abc = dir.write("abc", "abc");
    // 10,485,759 bytes is one under kLimit and is digested. The next file, with 10,485,760 bytes,
    // reaches the limit and gets no digest.
    EXPECT_EQ(calculate_file_hash(dir.sized("below", kLimit - 1)), kBelowLimitZerosDigest);
    EXPECT_EQ(calculate_file_hash(dir.sized("at", kLimit)), std::nullopt);
    EXPECT_EQ(calculate_file_hash(dir.write("empty", "")), kEmptyDigest);
    EXPECT_EQ(calculate_file_hash(abc), kAbcDigest);
    // The limit is on the bytes read: reaching it means too large.
    EXPECT_EQ(platform::sha256_of_regular_file(abc, 3), std::nullopt);
    // The 3-byte "abc" stays under a limit of 4, and a limit of 0 refuses it.
    EXPECT_TRUE(platform::sha256_of_regular_file(abc, 4).has_value());
    EXPECT_EQ(platform::sha256_of_regular_file(abc, 0), std::nullopt);

    EXPECT_EQ(calculate_file_hash(dir.make_folder("folder")), std::nullopt);
    EXPECT_EQ(calculate_file_hash(dir / "missing"), std::nullopt);
    // Cut at the NUL, this path would name the "abc" file. The nullopt shows the whole string is
    // checked instead.
    EXPECT_EQ(calculate_file_hash(abc + std::string(1, '\0') + "x"), std::nullopt);
    // Devices never reach a read: the null device and the console.
    for (const char* device : {"NUL", "CON", "\\\\.\\NUL", "CONIN$"}) {
        EXPECT_EQ(calculate_file_hash(device), std::nullopt) << device;
    }
}

TEST(WindowsDigest, AFileOpenForWritingElsewhereIsStillDigested) {
    Folder dir;
    const std::string path = dir.write("busy", "abc");
    // The writer's handle lets others read, write and delete. The digest still succeeds, so its
    // own open asks for no access that this handle's sharing denies.
    HANDLE writer = ::CreateFileW(platform::windows::to_wide(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(calculate_file_hash(path), kAbcDigest);
    ::CloseHandle(writer);
}

TEST(WindowsRegularFile, ReadsByPositionAndRefusesFoldersAndDevices) {
    Folder dir;
    auto ten = platform::RegularFile::open(dir.write("ten", "0123456789"));
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->size(), 10u);
    std::string buffer(4, '\0');
    // read_at returns the count it copied: from position 7 of ten bytes only 3 remain, so only the
    // buffer's first 3 bytes are compared.
    EXPECT_EQ(ten->read_at(7, buffer), 3u);
    EXPECT_EQ(buffer.substr(0, 3), "789");
    EXPECT_EQ(ten->read_at(0, buffer), 4u);
    EXPECT_EQ(buffer, "0123");
    // A read at or past the end returns 0 rather than failing.
    EXPECT_EQ(ten->read_at(10, buffer), 0u);
    EXPECT_EQ(ten->read_at(99, buffer), 0u);
    auto large = platform::RegularFile::open(dir.sized("large", 5000));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), 5000u);

    // Each refusal comes back as system error text: a folder gives access denied, and the NUL
    // device gives not supported.
    EXPECT_EQ(platform::RegularFile::open(dir.make_folder("folder")).error(),
              os_error(ERROR_ACCESS_DENIED));
    EXPECT_EQ(platform::RegularFile::open(dir / "missing").error(), os_error(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(platform::RegularFile::open("NUL").error(), os_error(ERROR_NOT_SUPPORTED));
    // An embedded NUL is refused with the platform's own message rather than a system error.
    EXPECT_EQ(platform::RegularFile::open(std::string("a\0b", 3)).error(),
              std::string(platform::kNulInPathMessage));
}

TEST(WindowsPlaces, FixedDriveTexts) {
    // These expect the system drive to be C:.
    EXPECT_EQ(platform::system_drive(), "C:\\");
    EXPECT_EQ(platform::all_users_startup_folders(),
              (std::vector<std::string>{
                  "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
                  "C:\\Users\\Public\\Start Menu\\Programs\\Startup"}));
}

TEST(WindowsStartupListing, EntriesJoinedWithBackSlashesFirstFolderFirst) {
    Folder dir;
    const std::string first = dir.make_folder("first");
    const std::string second = dir.make_folder("second");
    // Nested files are written with backslash names under the folders made above.
    dir.write("first\\app.lnk", "abc");
    dir.make_folder("first\\sub");
    dir.write("first\\sub\\inner.lnk", "x");
    dir.sized("second\\big.exe", kLimit);
    platform::SystemListingSource source;
    const auto found =
        commands::malware_detector::list_startup_entries(source, {first, dir / "missing", second})
            .value();
    ASSERT_EQ(found.size(), 3u);
    std::map<std::string, commands::malware_detector::MalwareFile> by_path;
    for (const auto& file : found) by_path[file.path] = file;
    EXPECT_EQ(by_path.at(first + "\\app.lnk").hash, kAbcDigest);
    EXPECT_EQ(by_path.at(first + "\\app.lnk").size, 3u);
    // The subfolder is listed as an entry without a digest. big.exe, exactly at kLimit, keeps its
    // size but gets no digest.
    EXPECT_EQ(by_path.at(first + "\\sub").hash, std::nullopt);
    EXPECT_EQ(by_path.at(second + "\\big.exe").hash, std::nullopt);
    EXPECT_EQ(by_path.at(second + "\\big.exe").size, kLimit);
    // The second folder's entry comes last, after the first folder's entries.
    EXPECT_EQ(found.back().path, second + "\\big.exe");
    for (const auto& file : found) {
        EXPECT_EQ(file.threat_type, "autostart");
        EXPECT_TRUE(file.is_autostart);
    }
}

}  // namespace
}  // namespace vantrel
