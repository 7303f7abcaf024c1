#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/listeners.hpp"
#include "shell/window.hpp"

namespace vantrel::shell {

// What the shell needs of a web page: running a script in it and knowing its
// address. The real one is the GTK web view; tests use a recorder.
class PageScripts {
  public:
    virtual ~PageScripts() = default;

    // Runs `script` in the page. Callable from any thread: the implementation
    // carries it to the thread that owns the page. Fails when the page is gone.
    virtual std::expected<void, std::string> run_script(std::string script) = 0;

    // The address of the page now shown. Main thread only.
    virtual std::string page_url() const = 0;
};

// Scripts the native side runs in the page; the page script defines the
// functions they call (see page_script.cpp).
std::string reply_script(std::uint32_t function_id, std::string_view json);
std::string event_script(std::uint32_t handler, std::string_view event_object_json);
std::string console_error_script(std::string_view text);

// A window whose native side is a web page: replies and events become scripts
// run in the page, and events reach only the listeners the page registered.
class PageWindow final : public WindowHost {
  public:
    PageWindow(std::string label, std::shared_ptr<PageScripts> page)
        : label_(std::move(label)), page_(std::move(page)) {}

    std::string_view label() const override { return label_; }

    void deliver_reply(std::uint32_t callback_id, std::uint32_t error_id, bool success,
                       std::string json) override;

    std::expected<void, std::string> deliver_event(std::string_view event,
                                                   std::string_view source_label,
                                                   const std::string& payload_json) override;

    ListenerRegistry& listeners() { return listeners_; }
    PageScripts& page() { return *page_; }

    // Writes `text` as an error on the page's console.
    void console_error(std::string_view text);

  private:
    std::string label_;
    std::shared_ptr<PageScripts> page_;
    ListenerRegistry listeners_;
};

}  // namespace vantrel::shell
