#include <gtest/gtest.h>

#include "disk_fixture.hpp"
#include "platform/read_file.hpp"

namespace vantrel::platform {
namespace {

std::string too_large(std::uint64_t limit) {
    return std::string(kFileTooLargeMessage) + std::to_string(limit) + " bytes";
}

TEST(ReadWholeFile, HoldsAtMostTheLimitAndNeverBlocks) {
    testing::TempDir dir;
    std::ofstream(dir / "ten", std::ios::binary) << std::string("0123456789");
    testing::make_file(dir / "sparse", 5000);
    testing::make_fifo(dir / "fifo");
    testing::make_dir(dir / "folder");

    EXPECT_EQ(read_whole_file(dir / "ten", 10), "0123456789");
    EXPECT_EQ(read_whole_file(dir / "ten", 9), std::unexpected(too_large(9)));
    EXPECT_EQ(read_whole_file(dir / "sparse", 4999), std::unexpected(too_large(4999)));
    // A device without end stops before more than the limit is held.
    EXPECT_EQ(read_whole_file("/dev/zero", 100000), std::unexpected(too_large(100000)));
    // A FIFO without a writer is not waited for.
    EXPECT_EQ(read_whole_file(dir / "fifo", 10), "");
    EXPECT_EQ(read_whole_file(dir / "folder", 10),
              std::unexpected(std::string("Is a directory (os error 21)")));
    EXPECT_EQ(read_whole_file(dir / "missing", 10),
              std::unexpected(std::string("No such file or directory (os error 2)")));
    EXPECT_EQ(read_whole_file(std::string("a\0b", 3), 10),
              std::unexpected(std::string(kNulInPathMessage)));
}

}  // namespace
}  // namespace vantrel::platform
