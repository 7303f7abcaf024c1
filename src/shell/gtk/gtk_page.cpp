#include "shell/gtk/gtk_page.hpp"

#include "shell/page_script.hpp"

namespace vantrel::shell::gtk {
namespace {

struct ScriptJob {
    std::shared_ptr<GtkPage> page;
    std::string script;
};

struct SequenceJob {
    std::shared_ptr<GtkPage> page;
    std::shared_ptr<ScriptSequence> scripts;
};

// Answers and events go to the page's bridge, in its own script world.
const std::string& bridge_world() {
    static const std::string world(bridge_world_name);
    return world;
}

void script_ran(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> ran(static_cast<std::function<void()>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                 &error);
    if (value) g_object_unref(value);
    // A script that threw still ran: the next one follows all the same.
    if (error) g_error_free(error);
    (*ran)();
}

}  // namespace

GtkPage::GtkPage(WebKitWebView* view) {
    g_weak_ref_init(&view_, view);
    // Only an atomic flag is read on worker threads: they never touch GObjects.
    g_signal_connect(view, "destroy", G_CALLBACK(&GtkPage::on_view_destroyed), this);
}

GtkPage::~GtkPage() {
    g_weak_ref_clear(&view_);
}

void GtkPage::on_view_destroyed(GtkWidget*, gpointer self) {
    static_cast<GtkPage*>(self)->alive_.store(false);
}

std::expected<void, std::string> GtkPage::run_script(std::string script) {
    if (!alive_.load()) return std::unexpected("the window is gone");
    auto* job = new ScriptJob{shared_from_this(), std::move(script)};
    // Runs at once when called on the main thread, else from the main loop.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &GtkPage::run_on_main, job,
                               [](gpointer data) { delete static_cast<ScriptJob*>(data); });
    return {};
}

gboolean GtkPage::run_on_main(gpointer data) {
    auto* job = static_cast<ScriptJob*>(data);
    gpointer view = g_weak_ref_get(&job->page->view_);
    if (view) {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), job->script.data(),
                                            static_cast<gssize>(job->script.size()),
                                            bridge_world().c_str(), nullptr, nullptr, nullptr,
                                            nullptr);
        g_object_unref(view);
    }
    return G_SOURCE_REMOVE;
}

std::expected<void, std::string> GtkPage::run_scripts(std::shared_ptr<ScriptSequence> scripts) {
    if (!alive_.load()) return std::unexpected("the window is gone");
    auto* job = new SequenceJob{shared_from_this(), std::move(scripts)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &GtkPage::run_sequence_on_main, job,
                               [](gpointer data) { delete static_cast<SequenceJob*>(data); });
    return {};
}

gboolean GtkPage::run_sequence_on_main(gpointer data) {
    auto* job = static_cast<SequenceJob*>(data);
    run_in_turn(job->scripts, [page = job->page](std::string script, std::function<void()> ran) {
        evaluate(page, std::move(script), std::move(ran));
    });
    return G_SOURCE_REMOVE;
}

void GtkPage::evaluate(const std::shared_ptr<GtkPage>& page, std::string script,
                       std::function<void()> ran) {
    gpointer view = g_weak_ref_get(&page->view_);
    if (!view) return;  // the window is gone: the rest of the sequence is dropped
    // WebKit copies the script at this call; `script` may go right after it.
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()),
        bridge_world().c_str(), nullptr, nullptr, &script_ran,
        new std::function<void()>(std::move(ran)));
    g_object_unref(view);
}

std::string GtkPage::page_url() const {
    gpointer view = g_weak_ref_get(&view_);
    if (!view) return {};
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
    std::string url = uri ? uri : "";
    g_object_unref(view);
    return url;
}

}  // namespace vantrel::shell::gtk
