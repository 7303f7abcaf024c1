#pragma once

#include <string_view>

namespace vantrel::platform {

// Diagnostic lines. Each line is written whole with one system call, so lines of
// concurrent commands interleave only line by line; a line that cannot be written
// (closed or missing stream) is dropped and never stops the caller. Control
// characters inside a line are written escaped (console_line.hpp), so a line
// never breaks where its text came from a file name or a tool.
void print_out(std::string_view line);
void print_err(std::string_view line);

// A line on standard output whose text is written exactly as it is, line
// breaks and all: only for text that is to be shown as it came, such as a
// tool's own error output.
void print_out_verbatim(std::string_view text);

}  // namespace vantrel::platform
