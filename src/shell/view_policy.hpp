#pragma once

#include <string_view>

namespace vantrel::shell {

// What the window's view may show. The interface links nowhere, so a document
// of any other address never replaces the application's page, in any frame.
bool may_load_in_view(std::string_view url);

// True when a Content-Disposition header asks for the response to be saved as
// a file rather than shown ("attachment", in any letter case, with or without
// parameters).
bool is_attachment(std::string_view content_disposition);

}  // namespace vantrel::shell
