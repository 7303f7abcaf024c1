#include "platform/sys_error.hpp"

#include <cstring>

namespace vantrel::platform {
namespace {

// strerror_r comes in two shapes: the XSI one returns a status and fills the
// buffer, the GNU one returns the message (which may live elsewhere).
[[maybe_unused]] const char* message_of(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* message_of(const char* message, const char*) {
    return message;
}

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string system_error_text(int code) {
    char buffer[256] = {};
    const char* message = message_of(::strerror_r(code, buffer, sizeof buffer), buffer);
    std::string text = message != nullptr ? message : "Unknown error " + std::to_string(code);
    while (!text.empty() && is_white_space(text.back())) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace vantrel::platform
