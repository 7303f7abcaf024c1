#pragma once

#include <webkit2/webkit2.h>

namespace vantrel::shell::gtk {

// Keeps other content out of the window's view: navigations to any address
// but the application's own, new windows, responses it cannot show or that
// ask to be saved, downloads, drops, printing and the context menu are all
// refused; each refusal is noted on standard error.
void guard_view(WebKitWebView* view);

// Cancels every download the context starts, before it has a destination.
void refuse_downloads(WebKitWebContext* context);

}  // namespace vantrel::shell::gtk
