/*
 * Table tests for the view policy: may_load_in_view must accept only addresses whose scheme is
 * vantrel and whose host is exactly localhost, and is_attachment must recognise the attachment
 * disposition token.
 */
#include "shell/view_policy.hpp"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

TEST(ViewPolicy, OnlyTheOwnOriginMayLoad) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // A host that merely begins with localhost, other hosts, other schemes, pseudo-URLs, blob URLs
    // that wrap the own origin, and the empty string are all refused.
    const Case cases[] = {
        {"vantrel://localhost/index.html", true},
        {"vantrel://localhost/index.html#/settings", true},
        {"vantrel://localhost", true},
        {"vantrel://localhost.evil/index.html", false},
        {"vantrel://other/index.html", false},
        {"http://127.0.0.1:8000/", false},
        {"https://example.com/", false},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"data:text/html,<b>x</b>", false},
        {"blob:vantrel://localhost/0c4e", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_load_in_view(c.url), c.allowed) << c.url;
}

TEST(ViewPolicy, AttachmentsAreToldFromInlineResponses) {
    struct Case {
        std::string_view header;
        bool attachment;
    };
    // The token match ignores case and leading spaces, and accepts a following ';', space or end
    // of text. The word attachment inside a filename, or attachments as a longer token, does not
    // count.
    const Case cases[] = {
        {"attachment", true},
        {"attachment; filename=\"report.txt\"", true},
        {"  Attachment;filename=a", true},
        {"ATTACHMENT filename=a", true},
        {"inline", false},
        {"inline; filename=\"attachment\"", false},
        {"attachments", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_attachment(c.header), c.attachment) << c.header;
}

}  // namespace
}  // namespace vantrel::shell
