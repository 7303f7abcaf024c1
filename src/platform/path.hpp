#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// The separator the platform puts between a folder and a name below it:
// '/' on POSIX, '\' on Windows.
char path_separator();

// True when `path` ends with a separator of the platform ('/' on POSIX; '\' or
// '/' on Windows).
bool ends_with_separator(std::string_view path);

// The path of `name` inside `folder`, as plain text: `folder` unchanged (its own
// separators kept), then the separator unless `folder` already ends with one,
// then `name`. Nothing is normalised.
std::string join_path(std::string_view folder, std::string_view name);

// Appends what join_path puts before the name: `folder`, then the separator
// unless it ends with one.
void append_folder_part(std::string& out, std::string_view folder);

}  // namespace vantrel::platform
