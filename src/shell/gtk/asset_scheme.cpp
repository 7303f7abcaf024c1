/*
 * Serves the application's private scheme from an in-memory asset map. register_asset_scheme
 * installs the request handler on a web context and marks the scheme secure and CORS-enabled. Each
 * request is checked for the page's own address, looked up, and answered with a 200 response or a
 * GLib error. The map is passed by address with no destroy function, so it must outlive the
 * context.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <string>

#include "shell/app_config.hpp"
#include "shell/asset_decode.hpp"

namespace vantrel::shell::gtk {
namespace {

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetMap*>(data);
    // Only the host the page uses is answered: another host of the scheme
    // would be another origin.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A null URI is passed on as empty text rather than as a null pointer.
    auto path = asset_request_path(uri ? uri : "");
    if (!path) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                            "not an address of the application's own origin");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    auto served = serve_asset(assets, *path);
    if (!served) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    // The body moves to the heap so the GBytes can point at it without a copy. The free function
    // deletes the string once the last holder of the bytes lets go, which may be after this
    // function returns.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string mime(served->mime_type);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Each unref drops only the reference this function took when it made the object.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetMap& assets) {
    std::string scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_asset_request,
                                           const_cast<AssetMap*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vantrel::shell::gtk
