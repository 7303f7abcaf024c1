/*
 * Builds the texts of a command that stopped early, from a system's own resource text or from the
 * exception being handled.
 */
#include "support/failure_text.hpp"

#include <new>
#include <stdexcept>

namespace vantrel::support {

std::string out_of_resources_text(std::string_view system_text) {
    std::string text = "Stopped before the end, out of system resources: ";
    text.append(system_text);
    return text;
}

std::string current_failure_text() {
    try {
        // Rethrows the active exception only to match its type.
        throw;
    } catch (const std::bad_alloc&) {
        return out_of_resources_text("out of memory");
    } catch (const std::exception& failure) {
        return std::string("Stopped before the end, an internal failure: ") + failure.what();
    } catch (...) {
        return "Stopped before the end, an internal failure";
    }
}

}  // namespace vantrel::support
