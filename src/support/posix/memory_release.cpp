/*
 * Returns glibc's free heap pages to the system; elsewhere does nothing.
 */
#include "support/memory_release.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantrel::support {

void return_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace vantrel::support
