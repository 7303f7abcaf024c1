/*
 * Gives the failure text for an answer over the limit, quoting the limit.
 */
#include "host/answer_limit.hpp"

namespace vantrel::host {

std::string answer_too_large_text(std::size_t max_bytes) {
    return "the answer is larger than the page can take: more than " + std::to_string(max_bytes) +
           " bytes of JSON text";
}

}  // namespace vantrel::host
