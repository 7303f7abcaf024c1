#pragma once

#include <exception>
#include <string>
#include <string_view>

// The texts of a command that could not finish: a walk that ran out of
// descriptors or memory, or a failure on one of its threads. Every command
// that walks rejects its call with one of these rather than answer with what it
// had gathered so far, which would pass for the whole result.
namespace vantrel::support {

// "Stopped before the end, out of system resources: " and the system's text
// (for example "Too many open files (os error 24)").
std::string out_of_resources_text(std::string_view system_text);

// The text of the exception being handled (call it in a catch block): memory
// that cannot be had reads as out_of_resources_text("out of memory"),
// anything else as "Stopped before the end, an internal failure: " and the
// exception's own text.
std::string current_failure_text();

}  // namespace vantrel::support
