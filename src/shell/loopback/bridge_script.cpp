#include "shell/loopback/bridge_script.hpp"

#include "shell/loopback/guard.hpp"
#include "shell/page_script.hpp"
#include "support/unicode.hpp"

namespace vantrel::shell::loopback {
namespace {

// The loopback transport of the page's bridge. The stream is a POST (so it
// carries its Origin, as calls do) whose response never ends: its header names
// the page's id, which every call sends back, and each of its messages is a
// numbered script of the shell (an answer or an event for the bridge, a console
// line) that the page runs once. When the stream ends or fails, the page opens
// it again under the same id with the number of the last script it ran (after a
// short pause that grows, and at once when the page comes back to the front or
// resumes), and the server sends what followed. The page confirms what it has
// run now and then, and says when its document goes for good.
constexpr std::string_view transport_template = R"JS(
  var FIELDS = { "Content-Type": "application/json", "@CREDENTIAL_FIELD@": "@CREDENTIAL@" };
  var pageId = null;
  var ran = 0;         // the number of the last script run
  var confirmed = 0;   // the last number the server was told
  var streaming = false;
  var ended = null;    // why the stream is not opened again
  var retry = null;
  var pause = 0;
  var confirming = null;
  var opened = {};
  var firstId = new Promise(function (resolve, reject) { opened.resolve = resolve; opened.reject = reject; });
  firstId.catch(function () {});

  function runShellScript(script) {
    try { (0, eval)(script); } catch (e) { console.error(e); }
  }

  function runFrame(frame) {
    var number = 0;
    var data = [];
    frame.split("\n").forEach(function (line) {
      if (line.startsWith("id: ")) number = Number(line.slice(4));
      else data.push(line.startsWith("data: ") ? line.slice(6) : "");
    });
    if (number <= ran) return;  // sent again after a return, and run already
    ran = number;
    runShellScript(data.join("\n"));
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
          runFrame(frame);
        }
        searched = Math.max(0, buffered.length - 1);
        confirmSoon();
        return next();
      });
    }
    return next();
  }

  function pageTarget(path, extra) {
    return path + "?page=" + encodeURIComponent(pageId) + extra;
  }

  function confirmSoon() {
    if (confirming !== null || ran === confirmed || pageId === null) return;
    confirming = setTimeout(function () {
      var upTo = ran;
      fetch(pageTarget("@INVOKE@", "&seen=" + upTo), {
        method: "POST", cache: "no-store", credentials: "omit", headers: FIELDS, body: ""
      }).then(function (response) {
        if (response.ok) confirmed = Math.max(confirmed, upTo);
      }, function () {}).then(function () {
        confirming = null;
        if (streaming) confirmSoon();
      });
    }, 100);
  }

  // A service worker on our address would see the credential in every request.
  function underServiceWorker() {
    return !!(navigator.serviceWorker && navigator.serviceWorker.controller);
  }

  function openStream() {
    retry = null;
    if (streaming || ended !== null) return;
    if (underServiceWorker()) {
      ended = new Error("the page is run by a service worker");
      opened.reject(ended);
      console.error("[vantrel] " + ended.message);
      return;
    }
    streaming = true;
    var target = pageId === null ? "@STREAM@" : pageTarget("@STREAM@", "&seen=" + ran);
    fetch(target, {
      method: "POST", cache: "no-store", credentials: "omit", headers: FIELDS, body: "{}"
    }).then(function (response) {
      var id = response.headers.get("X-Vantrel-Page");
      if (!response.ok || !id || (pageId !== null && id !== pageId)) {
        ended = new Error("the page's stream was refused (" + response.status + ")");
        throw ended;
      }
      pageId = id;
      pause = 0;
      opened.resolve(id);
      return readStream(response.body.getReader());
    }).catch(function (e) {
      if (e !== ended) console.debug("[vantrel] the page's stream ended: " + e);
    }).then(function () {
      streaming = false;
      if (ended !== null) {
        opened.reject(ended);
        console.error("[vantrel] " + ended.message);
        return;
      }
      pause = Math.min(pause === 0 ? 250 : pause * 2, 4000);
      retry = setTimeout(openStream, pause);
    });
  }

  function openNow() {
    if (retry === null) return;
    clearTimeout(retry);
    openStream();
  }
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible") openNow();
  });
  document.addEventListener("resume", openNow);
  window.addEventListener("online", openNow);
  // The document goes for good (not into the back-forward cache): the server
  // need not keep its page for a return.
  window.addEventListener("pagehide", function (event) {
    if (event.persisted || pageId === null || ended !== null) return;
    ended = new Error("the page has left");
    fetch(pageTarget("@INVOKE@", "&leaving=1"), {
      method: "POST", cache: "no-store", credentials: "omit", headers: FIELDS, body: "",
      keepalive: true
    }).catch(function () {});
  });
  openStream();

  function send(body) {
    return firstId.then(function () {
      if (underServiceWorker()) throw new Error("the page is run by a service worker");
      return fetch(pageTarget("@INVOKE@", ""), {
        method: "POST", cache: "no-store", credentials: "omit", headers: FIELDS, body: body
      });
    }).then(function (response) {
      if (!response.ok) throw new Error("the call was refused (" + response.status + ")");
    });
  }
)JS";

// The run's credential reaches the page once, in the start address's answer:
// the page keeps it in its session storage and takes the start address out of
// its history. Nothing of it is in an address, a cookie or the browser's cache.
// A page that runs under a service worker, in a frame or with an opener (a
// window that another page opened and can reach) keeps nothing: whatever runs
// the worker, the frame's parent or the opener would read it. Service workers
// on our address are never ours: they are unregistered.
constexpr std::string_view start_page_template =
    "<!doctype html><meta charset=\"utf-8\"><title>Vantrel</title><script>(function () {"
    "var workers = navigator.serviceWorker;"
    "if ((workers && workers.controller) || window.top !== window || window.opener) {"
    "if (workers) workers.getRegistrations().then(function (all) {"
    "all.forEach(function (r) { r.unregister(); }); }).catch(function () {});"
    "document.write(\"<p>@REFUSED@</p>\"); return; }"
    "try { sessionStorage.setItem(\"@ITEM@\", \"@CREDENTIAL@\"); } catch (e) {}"
    "location.replace(\"/\");})();</script>";

// Runs after the page interface, before the page's own scripts. It fetches the
// bridge (which holds the invoke key) with the credential, so the script served
// to every request holds no secret; calls made before the bridge has arrived
// are held, then handed to it in order, or rejected with the reason when the
// bridge is refused.
constexpr std::string_view loader_template = R"JS((function () {
  "use strict";
  if (window.top !== window || location.protocol !== "http:" || location.host !== "@HOST@") return;
  // A refused page says so in one sentence instead of showing an interface
  // whose every call fails.
  function showRefused(sentence) {
    try { window.stop(); } catch (e) {}
    document.documentElement.innerHTML =
      '<head><meta charset="utf-8"><title>Vantrel</title></head><body><p></p></body>';
    document.body.firstChild.textContent = sentence;
  }
  // A service worker on our address would see the credential in every request.
  var workers = navigator.serviceWorker;
  if (workers && workers.controller) {
    workers.getRegistrations().then(function (all) {
      all.forEach(function (r) { r.unregister(); });
    }).catch(function () {});
    showRefused("@REFUSED@");
    return;
  }
  var credential = "";
  try { credential = sessionStorage.getItem("@ITEM@") || ""; } catch (e) {}
  if (!credential) {
    showRefused("@DISCONNECTED@");
    return;
  }
  var held = [];
  var failure = null;
  var refusedByGuard = false;
  function refuse(text) {
    var fields;
    try { fields = JSON.parse(text); } catch (e) { return; }
    if (fields === null || typeof fields.error !== "number" || fields.error <= 0) return;
    document.dispatchEvent(new CustomEvent("@REPLY_EVENT@", {
      detail: '{"id":' + fields.error + ',"value":' + JSON.stringify(failure) + "}"
    }));
  }
  function hold(event) {
    if (typeof event.detail !== "string") return;
    if (failure === null) held.push(event.detail); else refuse(event.detail);
  }
  document.addEventListener("@CALL_EVENT@", hold);
  fetch("@CHANNEL@", {
    cache: "no-store", credentials: "omit", headers: { "@CREDENTIAL_FIELD@": credential }
  }).then(function (response) {
    refusedByGuard = response.status === 403;
    if (!response.ok) throw new Error("the page's channel was refused (" + response.status + ")");
    return response.text();
  }).then(function (script) {
    (0, eval)(script);
    document.removeEventListener("@CALL_EVENT@", hold);
    held.splice(0).forEach(function (text) {
      document.dispatchEvent(new CustomEvent("@CALL_EVENT@", { detail: text }));
    });
  }).catch(function (error) {
    failure = String(error);
    console.error("[vantrel] " + failure);
    held.splice(0).forEach(refuse);
    if (refusedByGuard) showRefused("@DISCONNECTED@");
  });
})();
)JS";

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

std::string channel_script(std::string_view invoke_key, std::string_view credential,
                           std::string_view host) {
    std::string transport(transport_template);
    replace_all(transport, "@STREAM@", stream_path);
    replace_all(transport, "@INVOKE@", invoke_path);
    replace_all(transport, "@CREDENTIAL_FIELD@", credential_field);
    replace_all(transport, "@CREDENTIAL@", credential);
    return shell::bridge_script(invoke_key, PageOrigin{"http", host}, transport);
}

std::string bridge_script(std::string_view host) {
    // A browser has no script world of our own: the page interface and the
    // bridge share the page's world, and only our own page holds the
    // credential that fetches the bridge.
    std::string loader(loader_template);
    replace_all(loader, "@HOST@", host);
    replace_all(loader, "@ITEM@", credential_item);
    replace_all(loader, "@CHANNEL@", channel_path);
    replace_all(loader, "@CREDENTIAL_FIELD@", credential_field);
    replace_all(loader, "@CALL_EVENT@", page_call_event);
    replace_all(loader, "@REPLY_EVENT@", page_reply_event);
    replace_all(loader, "@REFUSED@", service_worker_sentence);
    replace_all(loader, "@DISCONNECTED@", disconnected_sentence);
    return shell::page_api_script(PageOrigin{"http", host}) + loader;
}

std::string start_page(std::string_view credential) {
    std::string page(start_page_template);
    replace_all(page, "@ITEM@", credential_item);
    replace_all(page, "@CREDENTIAL@", credential);
    replace_all(page, "@REFUSED@", service_worker_sentence);
    return page;
}

std::string refused_start_page() {
    // Shown in place of the start page by a service worker that another server
    // left on our address (its fetch of the start address is refused): the page
    // unregisters it and opens the address again, which the browser then asks
    // of us itself.
    return "<!doctype html><meta charset=\"utf-8\"><title>Vantrel</title><p>" +
           std::string(disconnected_sentence) +
           "</p><script>(function () {"
           "var workers = navigator.serviceWorker; if (!workers) return;"
           "workers.getRegistrations().then(function (all) { if (!all.length) return;"
           "return Promise.all(all.map(function (r) { return r.unregister(); }))"
           ".then(function () { location.reload(); }); }).catch(function () {});"
           "})();</script>";
}

std::string with_bridge(std::string_view html, std::string_view bridge_integrity) {
    // The window's icon: a browser's application window takes it from the page.
    const std::string tag = "<script src=\"" + std::string(bridge_path) + "\" integrity=\"" +
                            std::string(bridge_integrity) +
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
