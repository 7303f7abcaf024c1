#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "shell/app_config.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/page_window.hpp"

namespace vantrel::shell::gtk {

// The PNG bytes of the built-in 32 x 32 window icon (generated at build time).
std::span<const std::uint8_t> window_icon_png();

class GtkPage;

// The desktop shell on GTK 3 + WebKitGTK: one web context over the embedded
// assets and the user's data folders, and the main window with its web view.
// It lives until the process ends; closing the main window ends the process.
class AppShell {
  public:
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // Creates the invoke key (a failure ends the process), initialises GTK on
    // the calling (main) thread and builds the web context.
    static std::expected<std::unique_ptr<AppShell>, std::string> build(const AppConfig& config,
                                                                       InvokeHandler handler);

    // Opens the window with its web view on the page of `config`.
    std::expected<void, std::string> create_window(const WindowConfig& config);

    // Runs the event loop on the main thread. Does not return.
    [[noreturn]] void run();

  private:
    AppShell(const AppConfig& config, InvokeHandler handler, std::string key);

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
    void page_ready();

    AppConfig config_;
    InvokeHandler handler_;
    std::string key_;
    bool automation_ = false;
    bool ready_noted_ = false;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<GtkPage> page_;
    std::shared_ptr<PageWindow> window_;
    std::unique_ptr<InvokeChannel> channel_;
};

}  // namespace vantrel::shell::gtk
