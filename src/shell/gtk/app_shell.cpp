/*
 * Builds the GTK window and WebKit view for the application and runs its main loop. build must
 * come first: it fetches the invoke key, opens the display, creates a web context whose data
 * persists in the user's folders, serves the embedded assets and optionally allows automation.
 * create_window then injects the page scripts, routes the page's messages to an InvokeChannel,
 * creates the view and window and loads the first page. run turns the loop over to GTK and ends
 * the process when it returns. The static callbacks get the AppShell as a raw pointer, so it must
 * outlive the context and view.
 */
#include "shell/gtk/app_shell.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shell/assets.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/gtk_page.hpp"
#include "shell/gtk/process_clock.hpp"
#include "shell/gtk/view_guards.hpp"
#include "shell/invoke_key.hpp"
#include "shell/page_script.hpp"
#include "platform/console.hpp"

namespace vantrel::shell::gtk {
namespace {

// Only the exact value "1" turns automation on; "true" or "0" leave it off.
bool automation_requested() {
    const char* value = std::getenv("VANTREL_AUTOMATION");
    return value && std::string_view(value) == "1";
}

// GLib joins the parts with the platform's separator; the result is copied out before the buffer
// is freed.
std::string app_folder(const char* base, std::string_view identifier) {
    gchar* path = g_build_filename(base, std::string(identifier).c_str(), nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

// The window icon: the built-in 32 x 32 image.
GdkPixbuf* window_icon() {
    const auto png = window_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* icon = nullptr;
    // The loader must be closed on both paths. The pixbuf belongs to the loader, so the extra
    // reference keeps it alive after the unref below, and the caller must drop it.
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

// The task moves to the heap and GLib owns it. With a null context the default main context runs
// it, at once when called from its owner thread and queued otherwise; G_SOURCE_REMOVE runs it only
// once, after which the destroy notify deletes it.
void post_to_main(std::function<void()> task) {
    auto* job = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// _exit skips atexit handlers, static destructors and stdio flushing, so no teardown races threads
// that are still working.
[[noreturn]] void end_process() {
    ::_exit(0);
}

}  // namespace

AppShell::AppShell(const AppConfig& config, InvokeHandler handler, std::string key)
    : config_(config), handler_(std::move(handler)), key_(std::move(key)) {}

std::expected<std::unique_ptr<AppShell>, std::string> AppShell::build(const AppConfig& config,
                                                                      InvokeHandler handler) {
    // The key is fetched before the display is opened.
    std::string key = invoke_key_or_exit();
    // With null arguments gtk_init_check reads no command line and returns false, rather than
    // aborting, when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open the display for the window (is DISPLAY set?)");
    }
    std::unique_ptr<AppShell> shell(new AppShell(config, std::move(handler), std::move(key)));
    shell->automation_ = automation_requested();

    // The page's data (localStorage among it) lives in the user's folders, per
    // user and from one run to the next.
    std::string data = app_folder(g_get_user_data_dir(), config.identifier);
    std::string cache = app_folder(g_get_user_cache_dir(), config.identifier);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    if (!manager) return std::unexpected("cannot create the web view's data store");
    shell->context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds the manager from here on, so the local reference is dropped.
    g_object_unref(manager);
    if (!shell->context_) return std::unexpected("cannot create the web context");

    // The scheme must be registered before any view exists, so that the first load in
    // create_window is served from the assets.
    register_asset_scheme(shell->context_, embedded_assets());
    refuse_downloads(shell->context_);

    if (shell->automation_) {
        webkit_web_context_set_automation_allowed(shell->context_, TRUE);
        // The handler receives the raw shell pointer for as long as the context lives.
        g_signal_connect(shell->context_, "automation-started",
                         G_CALLBACK(&AppShell::on_automation_started), shell.get());
    }
    return shell;
}

std::expected<void, std::string> AppShell::create_window(const WindowConfig& config) {
    // Both page scripts go only into the top frame of the application's own
    // pages; the key and the message handler live in the bridge's world alone.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string own_pages(own_pages_pattern);
    // WebKit expects a null-terminated list; own_pages must outlive both script constructors,
    // which it does within this function.
    const char* const allow_list[] = {own_pages.c_str(), nullptr};
    const std::string world(bridge_world_name);
    std::string bridge = bridge_script(key_);
    WebKitUserScript* bridge_user_script = webkit_user_script_new_for_world(
        bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr);
    webkit_user_content_manager_add_script(content, bridge_user_script);
    webkit_user_script_unref(bridge_user_script);
    // This script is built without the key and goes into the page's own world, so the page gets
    // the API but never sees the key.
    std::string api = page_api_script();
    WebKitUserScript* api_user_script =
        webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, api_user_script);
    // The manager keeps its own reference to each added script, so ours is dropped at once.
    webkit_user_script_unref(api_user_script);

    // The detailed signal fires only for messages to this handler; it is connected before
    // registration, so none is missed.
    std::string signal = "script-message-received::" + std::string(message_handler_name);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&AppShell::on_script_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(
            content, std::string(message_handler_name).c_str(), world.c_str())) {
        // Nothing else holds the manager yet, so releasing it here frees it.
        g_object_unref(content);
        return std::unexpected("cannot register the page's message channel");
    }

    // The context and content manager can only be set at construction.
    // "is-controlled-by-automation" follows the same flag that allowed automation on the context.
    GtkWidget* view_widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    // The view keeps its own reference to the content manager.
    g_object_unref(content);
    if (!view_widget) return std::unexpected("cannot create the web view");
    view_ = WEBKIT_WEB_VIEW(view_widget);
    guard_view(view_);

    page_ = std::make_shared<GtkPage>(view_);
    window_ = std::make_shared<PageWindow>(std::string(config.label), page_);
    // The channel gets the key, the window and the handler; its callback calls page_ready, which
    // only logs under automation.
    channel_ = std::make_unique<InvokeChannel>(key_, window_, handler_, [this] { page_ready(); });
    // Replies go back to the GTK main loop through post_to_main.
    channel_->read_messages_on(std::make_shared<SerialWorker>(), &post_to_main);
    // Connected after window_ exists, because the handler uses it.
    g_signal_connect(view_, "load-changed", G_CALLBACK(&AppShell::on_load_changed), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return std::unexpected("cannot create the main window");
    std::string title(config.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    // Zeroed so that only the minimum size, the one field GDK_HINT_MIN_SIZE reads, matters.
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
    if (GdkPixbuf* icon = window_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        // The window takes its own reference to the icon.
        g_object_unref(icon);
    }
    // The window sinks the view's floating reference and owns it from here on.
    gtk_container_add(GTK_CONTAINER(window), view_widget);

    // Closing the main window ends the process at once; running tasks end with it.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { end_process(); }),
                     nullptr);
    if (automation_) {
        // Under automation, a driver's request to close the view also ends the process.
        g_signal_connect(view_, "close",
                         G_CALLBACK(+[](WebKitWebView*, gpointer) { end_process(); }), nullptr);
    }

    std::string url = std::string(asset_origin) + "/" + std::string(config.page);
    webkit_web_view_load_uri(view_, url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view_widget);
    return {};
}

void AppShell::run() {
    gtk_main();
    // Whatever makes gtk_main return, the shell and its objects are never destroyed: the process
    // ends here.
    end_process();
}

void AppShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
    auto* shell = static_cast<AppShell*>(self);
    // The bridge posts each call as one text; anything else is no call, and
    // nothing is serialised to find that out.
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A null value is reported the same way as a non-string one.
    if (!value || !jsc_value_is_string(value)) {
        shell->window_->console_error(std::string(message_error_prefix) +
                                      "the message is not a text");
        return;
    }
    gchar* text = jsc_value_to_string(value);
    if (text) shell->channel_->receive(text);
    // The text is freed as soon as receive returns, so receive must not keep the pointer.
    g_free(text);
}

void AppShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document has its own listeners; the old page's are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<AppShell*>(self)->window_->document_replaced();
}

void AppShell::page_ready() {
    // The line is printed at most once per process, even when later pages finish loading.
    if (!automation_ || ready_noted_) return;
    ready_noted_ = true;
    // Read by the start-up benchmark; printed only under automation.
    platform::print_err("vantrel automation: page ready " +
                       std::to_string(static_cast<long long>(milliseconds_since_process_start())) +
                       " ms after process start");
}

void AppShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
    auto* shell = static_cast<AppShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(shell->config_.name).c_str());
    // The session is told the configured name and version 1.0.0.
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Every view the session asks for is answered with the one main view.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&AppShell::on_create_web_view), self);
}

WebKitWebView* AppShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    // The session drives the one main view; it never gets a second window.
    return static_cast<AppShell*>(self)->view_;
}

}  // namespace vantrel::shell::gtk
