// The remembered port of the loopback shell: read only from our own small
// regular file, written as a new file put in place.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
// windows.h first
#include <aclapi.h>
#endif

#include "shell/loopback/loopback_shell.hpp"

namespace vantrel::shell::loopback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a folder under the temp directory whose name carries the steady clock's count, so
// tests running in turn or side by side do not share a port file.
class PortFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("vantrel-port-" + std::to_string(std::chrono::steady_clock::now()
                                                       .time_since_epoch()
                                                       .count()));
        fs::create_directories(folder);
        // Restricted to the owner because remembered_port refuses a folder its group or others can
        // write (second test). Without this, a permissive umask would make even the good cases
        // give 0.
        fs::permissions(folder, fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when a case has left a folder, link
        // or FIFO behind.
        fs::remove_all(folder, ec);
    }
    static void write(const fs::path& path, const std::string& text) {
        // Binary mode keeps "\n" from becoming "\r\n" on Windows, so the file holds exactly the
        // bytes given, and read compares byte for byte.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The name remembered_port and remember_port use inside a folder. Cases below put files,
    // folders, links and FIFOs at this path.
    fs::path file() const { return folder / "loopback-port"; }

    fs::path folder;
};

// Only digits are accepted, with no leading zero, sign or space, followed by at most one "\n" or
// "\r\n", and the value must lie in 1024..65535. "004000" is refused although its value is 4000,
// and "4000\n5000" is refused for its second line.
TEST(LoopbackPortText, DigitsAndOneLineEndFrom1024To65535) {
    const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
        {"40123\n", 40123}, {"40123", 40123},  {"40123\r\n", 40123}, {"1024", 1024},
        {"65535\n", 65535}, {"1023", {}},      {"65536", {}},        {"99999", {}},
        {"", {}},           {"\n", {}},        {"12a4\n", {}},       {"+4000", {}},
        {" 4000", {}},      {"4000 ", {}},     {"4000\n\n", {}},     {"004000", {}},
        {"-4000", {}},      {"4000\n5000", {}},
    };
    // The text is streamed into the failure message so a failing case names its input.
    for (auto [text, port] : cases) EXPECT_EQ(port_from_text(text), port) << text;
}

// remembered_port gives 0 for every refusal as well as for a missing file, so callers cannot tell
// the two apart.
TEST_F(PortFileTest, OnlyASmallRegularFileOfOurOwnGivesThePort) {
    EXPECT_EQ(remembered_port(folder), 0) << "no file";
    write(file(), "40123\n");
    EXPECT_EQ(remembered_port(folder), 40123);

    struct Case {
        std::string what;
        std::function<void()> make;
    };
    const fs::path elsewhere = folder / "elsewhere";
    // Each case leaves one wrong kind of thing at the port file's path. The huge file is all
    // digits, so only a size limit can refuse it, and "a port and more" is a good port followed by
    // spaces.
    const Case cases[] = {
        {"a garbled file", [&] { write(file(), "40x23\n"); }},
        {"a huge file", [&] { write(file(), std::string(1024 * 1024, '1')); }},
        {"a port and more", [&] { write(file(), "40123\n" + std::string(20, ' ')); }},
        {"a folder", [&] { fs::create_directory(file()); }},
#if !defined(_WIN32)
        // Wine cannot make links; a FIFO has no Windows form at a file's path.
        {"a link to a good file",
         [&] {
             write(elsewhere, "40123\n");
             fs::create_symlink(elsewhere, file());
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
#endif
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // remove_all, not remove, because the previous case may have left a folder at the path.
        fs::remove_all(file(), ec);
        c.make();
        // Read on a thread of its own: a read that waited would fail here, not hang.
        auto port = std::async(std::launch::async, [&] { return remembered_port(folder); });
        ASSERT_EQ(port.wait_for(5s), std::future_status::ready) << c.what;
        EXPECT_EQ(port.get(), 0) << c.what;
    }
}

// On POSIX each case makes one change and then undoes it, and the port must be readable again
// after the undo. This shows both that the change alone caused the refusal and that the next case
// starts clean.
TEST_F(PortFileTest, OnlyTheUsersOwnFileInAFolderNoOneElseCanWriteCounts) {
    write(file(), "40123\n");
    ASSERT_EQ(remembered_port(folder), 40123);
#if !defined(_WIN32)
    // A sibling of the folder, not inside it, so asking through the link path reaches the same
    // folder under another name.
    const fs::path link = folder.string() + "-link";
    struct Case {
        std::string what;
        std::function<void()> make, undo;
        fs::path asked;
    };
    // asked is the folder passed to remembered_port: the link case asks through the link, every
    // other case asks through the real folder.
    const Case cases[] = {
        {"a folder its group can write",
         [&] { fs::permissions(folder, fs::perms::group_write, fs::perm_options::add); },
         [&] { fs::permissions(folder, fs::perms::owner_all); }, folder},
        {"a folder anyone can write",
         [&] { fs::permissions(folder, fs::perms::others_write, fs::perm_options::add); },
         [&] { fs::permissions(folder, fs::perms::owner_all); }, folder},
        {"a link to our folder", [&] { fs::create_directory_symlink(folder, link); },
         [&] { fs::remove(link); }, link},
        // Changing an owner takes root, which these tests run as on CI.
        {"a file of another user", [&] { ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(file().c_str(), ::geteuid(), ::getegid()), 0); }, folder},
        {"a folder of another user", [&] { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0); }, folder},
    };
    for (const auto& c : cases) {
        // Changing an owner with chown needs root; without it the two "another user" cases are
        // skipped rather than failed.
        if (c.what.find("another user") != std::string::npos && ::geteuid() != 0) continue;
        c.make();
        // Any of these changes turns a good file into no port.
        EXPECT_EQ(remembered_port(c.asked), 0) << c.what;
        c.undo();
        EXPECT_EQ(remembered_port(folder), 40123) << "after " << c.what;
    }
#else
    // A file whose owner is another account (here: Everyone).
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // On Windows the test tries to make Everyone the file's owner, then reads the owner back,
    // because setting it may report success without taking effect.
    ASSERT_TRUE(
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    std::wstring path = file().wstring();
    DWORD set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      everyone, nullptr, nullptr, nullptr);
    // Whether the system kept it (Wine may report success and keep none).
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool kept =
        set == ERROR_SUCCESS &&
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        owner != nullptr && EqualSid(owner, everyone);
    // The descriptor and the SID are freed before the possible skip, so a skipped test does not
    // leak them.
    if (descriptor) LocalFree(descriptor);
    FreeSid(everyone);
    if (!kept) GTEST_SKIP() << "a file's owner cannot be changed here (" << set << ")";
    // Only reached when the owner really changed; the file itself still holds a good port.
    EXPECT_EQ(remembered_port(folder), 0) << "a file of another owner";
#endif
}

// remember_port creates a missing folder, replaces an existing file's text, and remembered_port
// then reads back what was written.
TEST_F(PortFileTest, ThePortIsWrittenAsANewFilePutInPlace) {
    remember_port(folder / "fresh", 40123);
    EXPECT_EQ(read(folder / "fresh" / "loopback-port"), "40123\n") << "the folder is made";
    EXPECT_EQ(remembered_port(folder / "fresh"), 40123);

    write(file(), "50000\n");
    remember_port(folder, 40124);
    EXPECT_EQ(read(file()), "40124\n");
    EXPECT_EQ(remembered_port(folder), 40124);
#if !defined(_WIN32)
    // A link at the name is replaced itself; the file it named is untouched.
    fs::remove(file());
    const fs::path target = folder / "someone-elses-file";
    write(target, "keep me");
    fs::create_symlink(target, file());
    // A symlink at the port file's name must be replaced by a regular file, and its target must
    // keep its text; writing through the link would change "keep me".
    remember_port(folder, 40125);
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(read(file()), "40125\n");
    EXPECT_EQ(read(target), "keep me");
#endif
    // Nothing is left beside it.
    std::size_t entries = 0;
    // Counting every entry shows that no temporary file is left behind after the writes.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
#if !defined(_WIN32)
    EXPECT_EQ(entries, 3u);  // fresh/, the port file, someone-elses-file
#else
    EXPECT_EQ(entries, 2u);
#endif
}

}  // namespace
}  // namespace vantrel::shell::loopback
