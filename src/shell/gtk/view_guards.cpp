/*
 * Installs signal handlers that keep a web view to the application's own content. guard_view hooks
 * navigation and response policy, printing, the context menu and drag and drop on a view.
 * refuse_downloads hooks download start on the context. Each handler returns TRUE or stops its
 * signal, so WebKit's default handling does not run.
 */
#include "shell/gtk/view_guards.hpp"

#include <string>

#include "shell/log_text.hpp"
#include "shell/view_policy.hpp"
#include "platform/console.hpp"

namespace vantrel::shell::gtk {
namespace {

// A null URI is logged as quoted empty text.
void note(std::string_view what, const char* uri) {
    platform::print_err("vantrel: refused " + std::string(what) + " " +
                       quoted_for_log(uri ? uri : ""));
}

const char* request_uri(WebKitURIRequest* request) {
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // Each branch calls use or ignore on the decision before returning TRUE, which tells WebKit
    // the decision was taken here.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(webkit_navigation_action_get_request(action));
            // A navigation with no request URI is refused, as is any address may_load_in_view
            // turns down.
            if (uri && may_load_in_view(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                note("a navigation to", uri);
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            note("a new window for", request_uri(webkit_navigation_action_get_request(action)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response =
                webkit_response_policy_decision_get_response(response_decision);
            SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
            const char* disposition =
                headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
            // A response is refused when it asks to be saved as an attachment or when WebKit
            // cannot display its MIME type. A response without HTTP headers is judged on its type
            // alone.
            bool save_as_file = disposition && is_attachment(disposition);
            if (save_as_file ||
                !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
                note("a response it cannot show from", webkit_uri_response_get_uri(response));
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        // Any other decision type is refused rather than left to WebKit's default.
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
    note("to print", webkit_web_view_get_uri(view));
    return TRUE;  // handled: no dialog opens
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;  // no menu
}

// Drops: the shell accepts every drag over the view and takes the drop
// itself, so the view never sees the dropped address, file or text.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    GdkDragAction action = gdk_drag_context_get_suggested_action(context);
    // An action of 0 means none was suggested, so copy is offered instead. TRUE keeps the view's
    // own motion handling from running.
    gdk_drag_status(context, action ? action : GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    platform::print_err("vantrel: took a drop on the window and ignored it");
    // The drop is finished as failed without deleting the source's data, and TRUE keeps the view
    // from handling it.
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void stop_signal(GtkWidget* widget, const char* name) {
    g_signal_stop_emission_by_name(widget, name);
}

// These signals return nothing, so they cannot be claimed by a return value. Stopping the emission
// keeps later handlers, including the view's class handler, from seeing them.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
    stop_signal(widget, "drag-leave");
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData*, guint,
                           guint, gpointer) {
    stop_signal(widget, "drag-data-received");
}

// Should a download still reach this step, it is cancelled here, and TRUE keeps the default
// destination handling from running.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // handled: no destination is chosen
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    note("a download of", request_uri(request));
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
    // The download is cancelled at once, and the handler connected above covers one that still
    // reaches destination choice.
    webkit_download_cancel(download);
}

}  // namespace

void guard_view(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_drag_data_received), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

}  // namespace vantrel::shell::gtk
