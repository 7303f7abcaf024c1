#include "platform/windows/directory_reader.hpp"

namespace vantrel::platform::windows {
namespace {

// Bytes of one batch: many entries per call on a slow share, little memory for
// the few dozen listings a walk holds open.
constexpr std::size_t kBatchBytes = 32 * 1024;

}  // namespace

DirectoryReader::Step DirectoryReader::next(HANDLE folder, const FILE_FULL_DIR_INFO*& out) {
    if (done_) return Step::end;
    if (!in_batch_) {
        if (!buffer_) buffer_ = std::make_unique<LONGLONG[]>(kBatchBytes / sizeof(LONGLONG));
        if (!::GetFileInformationByHandleEx(folder, FileFullDirectoryInfo, buffer_.get(),
                                            kBatchBytes)) {
            const DWORD error = ::GetLastError();
            done_ = true;
            buffer_.reset();
            // A folder without any entry (an empty drive root) answers its
            // first query with "not found", the end of the others with "no
            // more files".
            return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? Step::end
                                                                                 : Step::failed;
        }
        in_batch_ = true;
        offset_ = 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.get());
    out = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + offset_);
    if (out->NextEntryOffset == 0) {
        in_batch_ = false;
    } else {
        offset_ += out->NextEntryOffset;
    }
    return Step::entry;
}

}  // namespace vantrel::platform::windows
