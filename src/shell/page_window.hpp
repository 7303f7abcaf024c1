#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/listeners.hpp"
#include "shell/window.hpp"

namespace vantrel::shell {

// Scripts handed out one at a time, so that a large answer is never one whole
// script: each is made when the page is ready for it.
class ScriptSequence {
  public:
    virtual ~ScriptSequence() = default;
    // The next script; none once every one has been given.
    virtual std::optional<std::string> next() = 0;
};

// What the shell needs of a web page: running a script in its bridge and
// knowing its address. The real one is the GTK web view; tests use a recorder.
class PageScripts {
  public:
    virtual ~PageScripts() = default;

    // Runs the scripts of `scripts` in their order. This form runs them all at
    // once; a page that can tell when it has run one asks for the next only then.
    virtual std::expected<void, std::string> run_scripts(std::shared_ptr<ScriptSequence> scripts);

    // Runs `script` where the page's bridge lives. Callable from any thread: the
    // implementation carries it to the thread that owns the page. Fails when
    // the page is gone.
    virtual std::expected<void, std::string> run_script(std::string script) = 0;

    // The address of the top document now shown. Main thread only.
    virtual std::string page_url() const = 0;
};

// Scripts the native side runs in the page's bridge (see page_script.cpp).
// Each names the document it is meant for: the bridge of any other document
// drops it. Values travel as JSON text.
std::string reply_script(std::string_view document, std::uint32_t function_id,
                         std::string_view json);
std::string event_script(std::string_view document, std::uint32_t handler,
                         std::string_view event_object_json);
std::string console_error_script(std::string_view text);

// JSON text longer than this goes to the bridge in pieces of at most this many
// bytes: part(document, sequence, piece) scripts, then the reply or event
// script with the last piece and the sequence number, where the bridge joins
// them. Pieces end on whole UTF-8 characters.
inline constexpr std::size_t script_piece_bytes = std::size_t{1} << 20;

// The scripts that hand `json` to the bridge's `function` ("reply" or "event")
// of `document` for `id`; `sequence` names the pieces of this one delivery.
std::shared_ptr<ScriptSequence> bridge_delivery(std::string_view function,
                                                std::string_view document, std::uint32_t id,
                                                std::string json, std::uint64_t sequence,
                                                std::size_t piece_bytes = script_piece_bytes);

// Evaluates one script in the page and calls `ran` once the page has run it
// (never, when the page is gone).
using EvaluateScript = std::function<void(std::string script, std::function<void()> ran)>;

// Runs `scripts` one after the other: each next one only when the page has run
// the one before, so at most one piece waits on its way to the page.
void run_in_turn(std::shared_ptr<ScriptSequence> scripts, EvaluateScript evaluate);

// One window whose native side is a web page, across the documents it shows.
class PageWindow {
  public:
    PageWindow(std::string label, std::shared_ptr<PageScripts> page)
        : label_(std::move(label)), page_(std::move(page)) {}

    std::string_view label() const { return label_; }
    ListenerRegistry& listeners() { return listeners_; }
    PageScripts& page() { return *page_; }

    // Writes `text` as an error on the page's console.
    void console_error(std::string_view text);

    // The page now shows another document: the listeners of the old one go.
    void document_replaced() { listeners_.clear(); }

    // A new number for the pieces of one delivery.
    std::uint64_t next_sequence() { return ++sequences_; }

  private:
    std::string label_;
    std::atomic<std::uint64_t> sequences_{0};
    std::shared_ptr<PageScripts> page_;
    ListenerRegistry listeners_;
};

// The window as one document of its page sees it: the handle a call carries.
// Replies become scripts for that document, and events reach only the
// listeners that document registered, so a document that replaced it gets
// nothing meant for the old one.
class DocumentWindow final : public WindowHost {
  public:
    DocumentWindow(std::shared_ptr<PageWindow> window, std::string document)
        : window_(std::move(window)), document_(std::move(document)) {}

    std::string_view label() const override { return window_->label(); }
    std::string_view document() const { return document_; }

    void deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                       std::string json) override;

    std::expected<void, std::string> deliver_event(std::string_view event,
                                                   std::string_view source_label,
                                                   const std::string& payload_json) override;

  private:
    std::shared_ptr<PageWindow> window_;
    std::string document_;
};

}  // namespace vantrel::shell
