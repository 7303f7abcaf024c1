#include "shell/startup_message.hpp"

namespace vantrel::shell {

void show_startup_message(std::string_view) {}

}  // namespace vantrel::shell
