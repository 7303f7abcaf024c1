#include "shell/invoke_channel.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "shell/app_config.hpp"
#include "shell/invoke_key.hpp"
#include "support/console.hpp"

namespace vantrel::shell {
namespace {

constexpr std::string_view message_error_prefix = "[vantrel] invalid invoke message: ";

std::optional<std::uint32_t> read_u32(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// A page-chosen name, quoted and shortened for a diagnostic line.
std::string quoted_for_log(std::string_view name) {
    constexpr std::size_t limit = 200;
    std::string shown(name.substr(0, limit));
    if (name.size() > limit) shown += "...";
    return to_json_text(Json(std::move(shown)));
}

struct CallMessage {
    Json object;
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
};

std::expected<CallMessage, std::string> read_call(std::string_view text) {
    if (text.size() > max_message_bytes) {
        return std::unexpected("the message is " + std::to_string(text.size()) +
                               " bytes long; the limit is " + std::to_string(max_message_bytes));
    }
    if (nests_deeper_than(text, max_message_depth)) {
        return std::unexpected("the message nests deeper than " +
                               std::to_string(max_message_depth) + " levels");
    }
    CallMessage call;
    try {
        call.object = Json::parse(text);
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!call.object.is_object()) return std::unexpected("the message is not a JSON object");

    auto cmd = call.object.find(field_cmd);
    if (cmd == call.object.end() || !cmd->is_string()) {
        return std::unexpected("the message has no text field \"cmd\"");
    }
    call.cmd = cmd->get<std::string>();

    for (auto [name, slot] :
         {std::pair{field_callback, &call.callback}, std::pair{field_error, &call.error}}) {
        auto it = call.object.find(name);
        std::optional<std::uint32_t> id;
        if (it != call.object.end()) id = read_u32(*it);
        if (!id) {
            return std::unexpected("the message has no number field \"" + std::string(name) + "\"");
        }
        *slot = *id;
    }

    auto module = call.object.find(field_module);
    if (module != call.object.end() && !module->is_string()) {
        return std::unexpected("the field \"" + std::string(field_module) + "\" is not a text");
    }
    return call;
}

}  // namespace

bool nests_deeper_than(std::string_view json_text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : json_text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

std::string plugin_not_found_text(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    std::string stripped;
    stripped.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i, prefix.size()) == prefix) {
            i += prefix.size();
        } else {
            stripped.push_back(name[i++]);
        }
    }
    std::size_t bar = stripped.find('|');
    if (bar != std::string::npos) stripped.resize(bar);
    return "plugin " + stripped + " not found";
}

void InvokeChannel::receive(std::string_view message) {
    // 1. Not a call: no answer, only the reading error on the page's console.
    auto call = read_call(message);
    if (!call) {
        window_->console_error(std::string(message_error_prefix) + call.error());
        return;
    }

    // 2. The per-run key must come back with every call; others are dropped unanswered.
    auto key = call->object.find(field_invoke_key);
    if (key == call->object.end() || !key->is_string() ||
        !same_key(key->get_ref<const std::string&>(), key_)) {
        support::print_err("dropped invoke call " + quoted_for_log(call->cmd) + " from window `" +
                           std::string(window_->label()) + "`: missing or wrong invoke key");
        return;
    }

    // 3. The page's load notice runs nothing.
    if (call->cmd == initialized_cmd) {
        if (on_page_ready_) on_page_ready_();
        return;
    }

    Window window = window_;
    ReplyChannel reply(window, call->callback, call->error);

    // 4. The shell's own host APIs: only the event module is offered.
    auto module = call->object.find(field_module);
    if (module != call->object.end()) {
        const auto& name = module->get_ref<const std::string&>();
        if (name != event_module) {
            reject_invoke(std::move(reply), "the host API `" + name +
                                                "` is not allowed: this application offers "
                                                "only the event module to its page");
            return;
        }
        run_event_module(call->cmd, call->object, std::move(reply));
        return;
    }

    // 5. The program has no plug-ins.
    if (call->cmd.starts_with("plugin:")) {
        reject_invoke(std::move(reply), plugin_not_found_text(call->cmd));
        return;
    }

    // 6. Only our own pages reach the program's commands.
    std::string url = window_->page().page_url();
    if (!is_own_page(url, own_origin_)) {
        reject_invoke(std::move(reply), "no access scope covers the window `" +
                                            std::string(window_->label()) + "` at the address `" +
                                            url + "`");
        return;
    }

    // 7. Everything else goes to the handler, with the arguments exactly as sent.
    Json args = std::move(call->object);
    for (std::string_view field :
         {field_cmd, field_callback, field_error, field_invoke_key, field_module}) {
        args.erase(std::string(field));
    }
    handler_(
        InvokeCall{std::move(call->cmd), std::move(args), std::move(window), std::move(reply)});
}

void InvokeChannel::run_event_module(std::string_view cmd, Json& message, ReplyChannel reply) {
    if (cmd != "listen" && cmd != "unlisten") {
        reject_invoke(std::move(reply),
                      "the event module offers only `listen` and `unlisten`, not " +
                          to_json_text(Json(std::string(cmd))));
        return;
    }
    auto event = message.find("event");
    if (event == message.end() || !event->is_string()) {
        reject_invoke(std::move(reply),
                      "the event module's `" + std::string(cmd) + "` needs a text `event`");
        return;
    }
    const auto& name = event->get_ref<const std::string&>();
    if (!is_valid_event_name(name)) {
        reject_invoke(std::move(reply), "the event name " + to_json_text(Json(name)) +
                                            " may hold only letters, digits, \"-\", \"/\", "
                                            "\":\" and \"_\"");
        return;
    }

    if (cmd == "listen") {
        auto handler = message.find("handler");
        std::optional<std::uint32_t> handler_id;
        if (handler != message.end()) handler_id = read_u32(*handler);
        if (!handler_id) {
            reject_invoke(std::move(reply), "the event module's `listen` needs a number `handler`");
            return;
        }
        std::optional<std::string> target;
        auto label = message.find("windowLabel");
        if (label != message.end() && !label->is_null()) {
            if (!label->is_string()) {
                reject_invoke(std::move(reply),
                              "the event module's `listen` takes a text `windowLabel` or none");
                return;
            }
            target = label->get<std::string>();
        }
        auto id = window_->listeners().add(name, std::move(target), *handler_id);
        respond_to_invoke(std::move(reply), Json(id));
        return;
    }

    {  // unlisten
        auto event_id = message.find("eventId");
        std::optional<std::uint32_t> id;
        if (event_id != message.end()) id = read_u32(*event_id);
        if (!id) {
            reject_invoke(std::move(reply),
                          "the event module's `unlisten` needs a number `eventId`");
            return;
        }
        window_->listeners().remove(name, *id);
        respond_to_invoke(std::move(reply), Json(nullptr));
    }
}

}  // namespace vantrel::shell
