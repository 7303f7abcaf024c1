#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"

namespace vantrel::page_test {

// Runs the shell's scripts as the page's bridge would: part() keeps a piece,
// and reply() or event() hands on its text, joined to the pieces of its
// sequence when it names one.
class BridgeReader {
  public:
    struct Delivery {
        std::string function;  // "reply" or "event"
        std::uint32_t id = 0;
        std::string text;
        std::size_t scripts = 0;  // how many scripts carried it
    };

    // False when `script` is no bridge call.
    bool run(std::string_view script) {
        constexpr std::string_view prefix = "window.__VANTREL_BRIDGE__.";
        if (!script.starts_with(prefix) || !script.ends_with(")")) return false;
        script.remove_prefix(prefix.size());
        const std::size_t open = script.find('(');
        if (open == std::string_view::npos) return false;
        const std::string function(script.substr(0, open));
        std::string list = "[";
        list.append(script.substr(open + 1, script.size() - open - 2));
        list += ']';
        const shell::Json args = shell::Json::parse(list, nullptr, false);
        if (!args.is_array() || args.size() < 3 || !args[2].is_string()) return false;
        const auto id = args[1].get<std::uint64_t>();
        if (function == "part") {
            auto& piece = pieces_[id];
            piece.text += args[2].get_ref<const std::string&>();
            ++piece.scripts;
            return true;
        }
        Delivery delivery{function, static_cast<std::uint32_t>(id), {}, 1};
        if (args.size() == 4) {
            auto piece = pieces_.extract(args[3].get<std::uint64_t>());
            if (!piece.empty()) {
                delivery.text = std::move(piece.mapped().text);
                delivery.scripts += piece.mapped().scripts;
            }
        }
        delivery.text += args[2].get_ref<const std::string&>();
        deliveries.push_back(std::move(delivery));
        return true;
    }

    std::size_t pending_pieces() const { return pieces_.size(); }

    std::vector<Delivery> deliveries;

  private:
    struct Pieces {
        std::string text;
        std::size_t scripts = 0;
    };
    std::map<std::uint64_t, Pieces> pieces_;
};

}  // namespace vantrel::page_test
