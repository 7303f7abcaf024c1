#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/page_window.hpp"

namespace vantrel::shell::gtk {

// The page of a WebKitWebView, reachable from any thread. Scripts are carried
// to the main thread with g_main_context_invoke; the view is held only weakly,
// so a reply or event that arrives after the window is gone is dropped.
class GtkPage final : public PageScripts, public std::enable_shared_from_this<GtkPage> {
  public:
    explicit GtkPage(WebKitWebView* view);
    ~GtkPage() override;
    GtkPage(const GtkPage&) = delete;
    GtkPage& operator=(const GtkPage&) = delete;

    std::expected<void, std::string> run_script(std::string script) override;
    // Each script of the sequence is evaluated once the page has run the one
    // before, so a large answer is on its way to the web process one piece at a time.
    std::expected<void, std::string> run_scripts(std::shared_ptr<ScriptSequence> scripts) override;
    std::string page_url() const override;

  private:
    static gboolean run_on_main(gpointer job);
    static gboolean run_sequence_on_main(gpointer job);
    static void evaluate(const std::shared_ptr<GtkPage>& page, std::string script,
                         std::function<void()> ran);
    static void on_view_destroyed(GtkWidget* view, gpointer self);

    mutable GWeakRef view_;
    std::atomic<bool> alive_{true};
};

}  // namespace vantrel::shell::gtk
