#include "support/memory_release.hpp"

#include <malloc.h>

namespace vantrel::support {

void return_free_memory() {
    // The C runtime's documented call for returning unused heap to the system.
    (void)::_heapmin();
}

}  // namespace vantrel::support
