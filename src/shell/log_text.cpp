#include "shell/log_text.hpp"

#include "shell/window.hpp"

namespace vantrel::shell {

std::string quoted_for_log(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return to_json_text(Json(std::string(text)));
    std::size_t cut = limit;
    // Back off over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return to_json_text(Json(std::string(text.substr(0, cut)) + "..."));
}

}  // namespace vantrel::shell
