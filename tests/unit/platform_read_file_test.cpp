/*
 * Tests RegularFile, which opens a path, keeps the size it had when opened, and reads by position
 * with read_at, where 0 bytes means the end. Opening refuses anything but a regular file and
 * reports the OS error text.
 */
#include <gtest/gtest.h>

#include "disk_fixture.hpp"
#include "platform/read_file.hpp"

namespace vantrel::platform {
namespace {

// Reads from offset to the end in chunk-sized reads and stops at the first error. For example,
// chunk 3 over ten bytes reads 3, 3, 3, 1 and then 0.
std::expected<std::string, std::string> read_all_at(const RegularFile& file, std::uint64_t offset,
                                                    std::size_t chunk) {
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        const auto got = file.read_at(offset, buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return out;
        // Only the first *got bytes are appended; the rest of the buffer can still hold bytes from
        // an earlier read.
        out.append(buffer, 0, *got);
        offset += *got;
    }
}

TEST(RegularFile, ReadsByPositionFromTheOpenFile) {
    testing::TempDir dir;
    std::ofstream(dir / "ten", std::ios::binary) << std::string("0123456789");
    testing::make_file(dir / "sparse", 5000);

    auto ten = RegularFile::open(dir / "ten");
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->size(), 10u);
    EXPECT_EQ(read_all_at(*ten, 0, 3), "0123456789");
    EXPECT_EQ(read_all_at(*ten, 7, 64), "789");  // any offset, any number of times
    EXPECT_EQ(read_all_at(*ten, 0, 64), "0123456789");
    // An offset past the 10-byte end reads 0 at once, giving an empty string.
    EXPECT_EQ(read_all_at(*ten, 50, 64), "");

    // The size is the opened file's when it was opened, whatever the path
    // names later.
    auto sparse = RegularFile::open(dir / "sparse");
    ASSERT_TRUE(sparse);
    // The path is unlinked and recreated larger; the open file keeps referring to the old
    // 5000-byte one.
    ASSERT_EQ(::unlink((dir / "sparse").c_str()), 0);
    testing::make_file(dir / "sparse", 9000);
    EXPECT_EQ(sparse->size(), 5000u);
    // From 4990, reads of 4 give 4, 4 and 2 bytes, ten NULs in all.
    EXPECT_EQ(read_all_at(*sparse, 4990, 4), std::string(10, '\0'));
}

TEST(RegularFile, RefusesAnythingButARegularFileWithoutBlocking) {
    testing::TempDir dir;
    testing::make_fifo(dir / "fifo");
    testing::make_dir(dir / "folder");
    struct Case {
        std::string path;
        std::string error;
    };
    // Each path with the exact error text expected. The last path keeps its embedded NUL (length
    // 3) and gets kNulInPathMessage instead of an OS error.
    for (const auto& c : {
             // A FIFO without a writer is not waited for.
             Case{dir / "fifo", "Operation not supported (os error 95)"},
             Case{"/dev/zero", "Operation not supported (os error 95)"},
             Case{dir / "folder", "Is a directory (os error 21)"},
             Case{dir / "missing", "No such file or directory (os error 2)"},
             Case{std::string("a\0b", 3), std::string(kNulInPathMessage)},
         }) {
        const auto file = RegularFile::open(c.path);
        ASSERT_FALSE(file) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace vantrel::platform
