#pragma once

namespace vantrel::support {

// Hands memory that the allocator holds free back to the system, after a
// large answer has gone or a long command has ended: glibc keeps freed heap
// pages resident otherwise, in every arena (glibc's malloc_trim goes through
// all of them; on Windows the C runtime's _heapmin).
void return_free_memory();

}  // namespace vantrel::support
