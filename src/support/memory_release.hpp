#pragma once

namespace vantrel::support {

// Hands memory that the allocator holds free back to the system, after a
// large answer has gone: glibc keeps freed heap pages resident otherwise.
void return_free_memory();

}  // namespace vantrel::support
