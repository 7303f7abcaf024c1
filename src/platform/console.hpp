#pragma once

#include <string_view>

namespace vantrel::platform {

// Diagnostic lines. Each line is written whole with one system call, so lines of
// concurrent commands interleave only line by line; a line that cannot be written
// (closed or missing stream) is dropped and never stops the caller.
void print_out(std::string_view line);
void print_err(std::string_view line);

}  // namespace vantrel::platform
