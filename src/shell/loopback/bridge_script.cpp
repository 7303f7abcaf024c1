#include "shell/loopback/bridge_script.hpp"

#include "shell/loopback/guard.hpp"
#include "shell/page_script.hpp"
#include "support/unicode.hpp"

namespace vantrel::shell::loopback {
namespace {

// The loopback transport of the page's bridge. The stream is a POST (so it
// carries its Origin, as calls do) whose response never ends: its header names
// the page's id, which every call sends back, and each of its messages is a
// script of the shell (an answer or an event for the bridge, a console line)
// that the page runs.
constexpr std::string_view transport_template = R"JS(
  function runShellScript(script) {
    try { (0, eval)(script); } catch (e) { console.error(e); }
  }

  function readStream(reader) {
    var decoder = new TextDecoder();
    var buffered = "";
    var searched = 0;  // the end of a frame is looked for only in what is new
    function next() {
      return reader.read().then(function (chunk) {
        if (chunk.done) return;
        buffered += decoder.decode(chunk.value, { stream: true });
        var end;
        while ((end = buffered.indexOf("\n\n", searched)) >= 0) {
          var frame = buffered.slice(0, end);
          buffered = buffered.slice(end + 2);
          searched = 0;
          runShellScript(frame.split("\n").map(function (line) {
            return line.startsWith("data: ") ? line.slice(6) : "";
          }).join("\n"));
        }
        searched = Math.max(0, buffered.length - 1);
        return next();
      });
    }
    return next();
  }

  var pageId = fetch("@STREAM@", {
    method: "POST", cache: "no-store", credentials: "same-origin",
    headers: { "Content-Type": "application/json" }, body: "{}"
  }).then(function (response) {
    var id = response.headers.get("X-Vantrel-Page");
    if (!response.ok || !id) throw new Error("the page's stream was refused (" + response.status + ")");
    readStream(response.body.getReader()).catch(function (e) { console.error(e); });
    return id;
  });

  function send(body) {
    return pageId.then(function (id) {
      return fetch("@INVOKE@?page=" + encodeURIComponent(id), {
        method: "POST", cache: "no-store", credentials: "same-origin",
        headers: { "Content-Type": "application/json" }, body: body
      });
    }).then(function (response) {
      if (!response.ok) throw new Error("the call was refused (" + response.status + ")");
    });
  }
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Position just after the opening head tag ("<head" then ">", any letter case).
std::size_t after_head_tag(std::string_view html) {
    for (std::size_t at = html.find('<'); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        std::string_view rest = html.substr(at + 1);
        if (rest.size() < 5) return std::string_view::npos;
        const bool head = support::equals_ignoring_ascii_case(rest.substr(0, 4), "head");
        char next = rest[4];
        if (head && (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r')) {
            std::size_t close = html.find('>', at);
            return close == std::string_view::npos ? close : close + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view host) {
    std::string transport(transport_template);
    replace_all(transport, "@STREAM@", stream_path);
    replace_all(transport, "@INVOKE@", invoke_path);
    // A browser has no script world of our own: the bridge and the page
    // interface share the page's world, and the guard keeps every other
    // page away from the key.
    const PageOrigin origin{"http", host};
    return shell::bridge_script(invoke_key, origin, transport) + shell::page_api_script(origin);
}

std::string with_bridge(std::string_view html) {
    // The window's icon: a browser's application window takes it from the page.
    const std::string tag = "<script src=\"" + std::string(bridge_path) +
                            "\"></script><link rel=\"icon\" href=\"/icon.png\">";
    std::size_t at = after_head_tag(html);
    if (at == std::string_view::npos) at = 0;
    std::string out;
    out.reserve(html.size() + tag.size());
    out.append(html.substr(0, at)).append(tag).append(html.substr(at));
    return out;
}

std::string event_stream_frame(std::string_view text) {
    std::string frame;
    frame.reserve(text.size() + 16);
    for (;;) {
        std::size_t end = text.find('\n');
        frame += "data: ";
        frame += text.substr(0, end);
        frame += '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    frame += '\n';
    return frame;
}

}  // namespace vantrel::shell::loopback
