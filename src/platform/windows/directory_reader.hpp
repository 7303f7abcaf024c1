#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

// Reading a folder's entries through a handle of the folder itself
// (GetFileInformationByHandleEx with FileFullDirectoryInfo), never through a
// path: the listing is of the very folder the handle was opened on, whatever
// its path's length and whatever its name ends with ("x." is not "x").
namespace vantrel::platform::windows {

class DirectoryReader {
  public:
    enum class Step : std::uint8_t { entry, end, failed };

    // The next entry of `folder` ("." and ".." included, as the system gives
    // them), which must be the same synchronous handle, with
    // FILE_LIST_DIRECTORY access, on every call. `out` stays valid until the
    // next call. After `end` or `failed` the reader gives `end`.
    Step next(HANDLE folder, const FILE_FULL_DIR_INFO*& out);

  private:
    std::unique_ptr<LONGLONG[]> buffer_;  // 8-byte aligned, as the records need
    std::size_t offset_ = 0;              // of the next record in the batch
    bool in_batch_ = false;
    bool done_ = false;
};

// The name of a record, as the system stores it.
inline std::wstring_view name_of(const FILE_FULL_DIR_INFO& record) {
    return {record.FileName, record.FileNameLength / sizeof(wchar_t)};
}

}  // namespace vantrel::platform::windows
