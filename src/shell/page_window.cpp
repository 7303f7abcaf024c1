#include "shell/page_window.hpp"

#include "support/json_writer.hpp"
#include "support/memory_release.hpp"

namespace vantrel::shell {
namespace {

// Answers at least this large leave enough freed memory behind to hand back.
constexpr std::size_t large_text_bytes = std::size_t{16} << 20;

void append_quoted(std::string& script, std::string_view text) {
    support::JsonOut out{std::move(script)};
    support::write_json_string(out, text);
    script = std::move(out.text);
}

std::string quoted(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

// bridge.<function>("<document>",<id>,"<json text>"[,<sequence>])
std::string bridge_call(std::string_view function, std::string_view document, std::uint64_t id,
                        std::string_view json, std::optional<std::uint64_t> sequence = {}) {
    std::string script;
    script.reserve(json.size() + json.size() / 8 + 64);
    script = "window.__VANTREL_BRIDGE__.";
    script += function;
    script += '(';
    append_quoted(script, document);
    script += ',';
    script += std::to_string(id);
    script += ',';
    append_quoted(script, json);
    if (sequence) {
        script += ',';
        script += std::to_string(*sequence);
    }
    script += ')';
    return script;
}

// The largest end at or before `end` that does not split a UTF-8 character.
std::size_t character_boundary(std::string_view text, std::size_t end) {
    if (end >= text.size()) return text.size();
    std::size_t at = end;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at == 0 ? end : at;
}

// One delivery of JSON text to the bridge: a single script when it is small,
// else its pieces and then the closing script with the last one.
class BridgeDelivery final : public ScriptSequence {
  public:
    BridgeDelivery(std::string_view function, std::string_view document, std::uint32_t id,
                   std::string json, std::uint64_t sequence, std::size_t piece_bytes)
        : function_(function),
          document_(document),
          id_(id),
          json_(std::move(json)),
          sequence_(sequence),
          piece_bytes_(std::max<std::size_t>(piece_bytes, 4)),
          large_(json_.size() >= large_text_bytes) {}

    ~BridgeDelivery() override { release(); }

    std::optional<std::string> next() override {
        if (done_) return std::nullopt;
        const std::string_view rest = std::string_view(json_).substr(offset_);
        if (rest.size() <= piece_bytes_) {
            std::string script =
                offset_ == 0 ? bridge_call(function_, document_, id_, rest)
                             : bridge_call(function_, document_, id_, rest, sequence_);
            done_ = true;
            release();
            return script;
        }
        const std::size_t end = character_boundary(rest, piece_bytes_);
        offset_ += end;
        return bridge_call("part", document_, sequence_, rest.substr(0, end));
    }

  private:
    // The text goes as soon as its last piece has been made; after a large
    // one the freed memory goes back to the system.
    void release() {
        if (json_.capacity() == 0) return;
        std::string().swap(json_);
        if (large_) support::return_free_memory();
    }

    std::string function_;
    std::string document_;
    std::uint32_t id_;
    std::string json_;
    std::uint64_t sequence_;
    std::size_t piece_bytes_;
    bool large_;
    std::size_t offset_ = 0;
    bool done_ = false;
};

}  // namespace

std::expected<void, std::string> PageScripts::run_scripts(std::shared_ptr<ScriptSequence> scripts) {
    while (auto script = scripts->next()) {
        if (auto ran = run_script(std::move(*script)); !ran) return ran;
    }
    return {};
}

std::shared_ptr<ScriptSequence> bridge_delivery(std::string_view function,
                                                std::string_view document, std::uint32_t id,
                                                std::string json, std::uint64_t sequence,
                                                std::size_t piece_bytes) {
    return std::make_shared<BridgeDelivery>(function, document, id, std::move(json), sequence,
                                            piece_bytes);
}

void run_in_turn(std::shared_ptr<ScriptSequence> scripts, EvaluateScript evaluate) {
    auto script = scripts->next();
    if (!script) return;
    evaluate(std::move(*script), [scripts, evaluate]() mutable {
        run_in_turn(std::move(scripts), std::move(evaluate));
    });
}

std::string reply_script(std::string_view document, std::uint32_t function_id,
                         std::string_view json) {
    return bridge_call("reply", document, function_id, json);
}

std::string event_script(std::string_view document, std::uint32_t handler,
                         std::string_view event_object_json) {
    return bridge_call("event", document, handler, event_object_json);
}

std::string console_error_script(std::string_view text) {
    return "console.error(" + quoted(text) + ")";
}

void PageWindow::console_error(std::string_view text) {
    (void)page_->run_script(console_error_script(text));
}

void DocumentWindow::deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                                   std::string json) {
    // A page that is gone loses the answer; the command's effects stay.
    (void)window_->page().run_scripts(bridge_delivery("reply", document_,
                                                      success ? callback_id : error_id,
                                                      std::move(json), window_->next_sequence()));
}

std::expected<void, std::string> DocumentWindow::deliver_event(std::string_view event,
                                                               std::string_view source_label,
                                                               const std::string& payload_json) {
    const std::string head = "{\"event\":" + quoted(event) +
                             ",\"windowLabel\":" + quoted(source_label) +
                             ",\"payload\":" + payload_json + ",\"id\":";
    for (const auto& listener : window_->listeners().matching(event, source_label, document_)) {
        std::string object = head + std::to_string(listener.id) + "}";
        // A small event is one script; only a large one goes in pieces.
        auto sent =
            object.size() <= script_piece_bytes
                ? window_->page().run_script(event_script(document_, listener.handler, object))
                : window_->page().run_scripts(bridge_delivery("event", document_,
                                                              listener.handler, std::move(object),
                                                              window_->next_sequence()));
        if (!sent) return sent;
    }
    return {};
}

}  // namespace vantrel::shell
