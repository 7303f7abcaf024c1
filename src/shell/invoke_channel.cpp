#include "shell/invoke_channel.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "shell/app_config.hpp"
#include "shell/invoke_key.hpp"
#include "shell/log_text.hpp"
#include "platform/console.hpp"

namespace vantrel::shell {

struct CallMessage {
    CallArgs object;
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string document;
};

namespace {

std::optional<std::uint32_t> read_u32(const CallArgs& value) {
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

// A document id is what the page's bridge makes: a short run of letters and digits.
bool is_document_id(std::string_view id) {
    if (id.empty() || id.size() > max_document_id_bytes) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

std::expected<CallMessage, std::string> read_call(std::string_view text) {
    if (nests_deeper_than(text, max_message_depth)) {
        return std::unexpected("the message nests deeper than " +
                               std::to_string(max_message_depth) + " levels");
    }
    // The JSON reader takes a NUL byte for the end of its input, so a call
    // followed by a NUL and anything at all would pass. No JSON text holds
    // one (inside a string it must be escaped), so a message with it is none.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected("the message is not one JSON text: it holds a NUL byte at byte " +
                               std::to_string(nul));
    }
    // The JSON reader refuses lone surrogate escapes, which JSON allows and a
    // page writes for such strings: they are read as U+FFFD instead.
    std::string mended;
    if (has_lone_surrogate_escape(text)) {
        mended = with_lone_surrogates_replaced(text);
        text = mended;
    }
    CallMessage call;
    try {
        call.object = CallArgs::parse(text);
    } catch (const CallArgs::exception& e) {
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

    auto document = call.object.find(field_document);
    if (document == call.object.end() || !document->is_string() ||
        !is_document_id(document->get_ref<const std::string&>())) {
        return std::unexpected("the message has no document id \"" + std::string(field_document) +
                               "\"");
    }
    call.document = document->get<std::string>();

    auto module = call.object.find(field_module);
    if (module != call.object.end() && !module->is_string()) {
        return std::unexpected("the field \"" + std::string(field_module) + "\" is not a text");
    }
    return call;
}

}  // namespace

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the escape "\uXXXX" that starts at `at`, if it is one.
std::optional<unsigned> unit_escape_at(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_value(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

// Calls `lone(at)` for each escape of a lone surrogate inside a string: a high
// one not followed by the escape of a low one, or a low one not after a high.
template <typename Lone>
void for_each_lone_surrogate(std::string_view text, Lone lone) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
        } else if (c == '\\') {
            auto unit = unit_escape_at(text, i);
            if (!unit) {
                ++i;  // a two-character escape
                continue;
            }
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                auto low = unit_escape_at(text, i + 6);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    i += 11;  // a whole pair
                    continue;
                }
                lone(i);
            } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                lone(i);
            }
            i += 5;
        }
    }
}

}  // namespace

bool has_lone_surrogate_escape(std::string_view json_text) {
    bool found = false;
    for_each_lone_surrogate(json_text, [&](std::size_t) { found = true; });
    return found;
}

std::string with_lone_surrogates_replaced(std::string_view json_text) {
    std::string out(json_text);
    // "\uFFFD" has the length of the escape it replaces.
    for_each_lone_surrogate(json_text, [&](std::size_t at) { out.replace(at, 6, "\\uFFFD"); });
    return out;
}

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

InvokeChannel::InvokeChannel(std::string invoke_key, std::shared_ptr<PageWindow> window,
                             InvokeHandler handler, std::function<void()> on_page_ready,
                             std::string own_origin)
    : key_(std::move(invoke_key)),
      window_(std::move(window)),
      handler_(std::move(handler)),
      on_page_ready_(std::move(on_page_ready)),
      own_origin_(std::move(own_origin)) {}

bool InvokeChannel::carries_key(std::string_view message) const {
    // {"__invokeKey":"<key>", ... or {"__invokeKey":"<key>"}
    const std::string head = "{\"" + std::string(field_invoke_key) + "\":\"";
    if (!message.starts_with(head)) return false;
    std::string_view rest = message.substr(head.size());
    if (rest.size() < key_.size() + 2) return false;
    if (!same_key(rest.substr(0, key_.size()), key_)) return false;
    return rest[key_.size()] == '"' &&
           (rest[key_.size() + 1] == ',' || rest[key_.size() + 1] == '}');
}

void InvokeChannel::receive(std::string_view message) {
    // 1. What is cheap comes first, so that no message holds the main thread
    //    before it has shown that it may be read: its size, this run's key at
    //    its fixed place in front, and the page it comes from.
    if (message.size() > max_message_bytes) {
        window_->console_error(std::string(message_error_prefix) + "the message is " +
                               std::to_string(message.size()) + " bytes long; the limit is " +
                               std::to_string(max_message_bytes));
        return;
    }
    if (!carries_key(message)) {
        platform::print_err("dropped an invoke message of " + std::to_string(message.size()) +
                           " bytes from window `" + std::string(window_->label()) +
                           "`: missing or wrong invoke key");
        return;
    }
    // Calls, listens and load notices count only from the application's own page.
    std::string url = window_->page().page_url();
    if (!is_own_page(url, own_origin_)) {
        platform::print_err("dropped an invoke message from window `" +
                           std::string(window_->label()) + "`: the page " + quoted_for_log(url) +
                           " is not the application's own");
        return;
    }

    // A small message is read at once unless a bigger one is still being read,
    // so that calls are handled in the order they came.
    if (!reader_ || (pending_reads_ == 0 && message.size() <= max_inline_read_bytes)) {
        auto call = read_call(message);
        handle(call);
        return;
    }
    ++pending_reads_;
    reader_->post([this, text = std::string(message)] {
        auto call = std::make_shared<std::expected<CallMessage, std::string>>(read_call(text));
        to_main_([this, call] {
            --pending_reads_;
            handle(*call);
        });
    });
}

void InvokeChannel::read_messages_on(std::shared_ptr<SerialWorker> reader,
                                     MainThreadPoster to_main) {
    reader_ = std::move(reader);
    to_main_ = std::move(to_main);
}

void InvokeChannel::handle(std::expected<CallMessage, std::string>& call) {
    // 2. Not a call: no answer, only the reading error on the page's console.
    if (!call) {
        window_->console_error(std::string(message_error_prefix) + call.error());
        return;
    }

    // 3. The page's load notice runs nothing.
    if (call->cmd == initialized_cmd) {
        if (on_page_ready_) on_page_ready_();
        return;
    }

    // Replies and events of this call reach only the document that made it.
    Window window = std::make_shared<DocumentWindow>(window_, call->document);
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
        run_event_module(call->cmd, call->document, call->object, std::move(reply));
        return;
    }

    // 5. The program has no plug-ins.
    if (call->cmd.starts_with("plugin:")) {
        reject_invoke(std::move(reply), plugin_not_found_text(call->cmd));
        return;
    }

    // 6. Everything else goes to the handler, with the arguments exactly as sent.
    CallArgs args = std::move(call->object);
    for (std::string_view field : shell_fields) args.erase(std::string(field));
    handler_(
        InvokeCall{std::move(call->cmd), std::move(args), std::move(window), std::move(reply)});
}

void InvokeChannel::run_event_module(std::string_view cmd, const std::string& document,
                                     CallArgs& message, ReplyChannel reply) {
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
        auto id = window_->listeners().add(name, std::move(target), *handler_id, document);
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
