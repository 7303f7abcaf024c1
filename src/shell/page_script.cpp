#include "shell/page_script.hpp"

#include "shell/app_config.hpp"
#include "shell/invoke_channel.hpp"

namespace vantrel::shell {
namespace {

// DOM event types between the page interface and the bridge. Each detail is
// JSON text: a call object for a call; {"id":<n>,"value":<answer>} for an
// answer (id = the one-shot function) and for an event (id = the handler).
constexpr std::string_view call_event = page_call_event;
constexpr std::string_view reply_event = page_reply_event;
constexpr std::string_view event_event = "vantrel:event";

// Both scripts run only in the top frame of the application's own origin; the
// user scripts' allow-list says the same, this is the second lock.
constexpr std::string_view own_page_check = R"JS(
  if (window.top !== window || location.protocol !== "@SCHEME@:" ||
      location.host !== "@HOST@") return;
)JS";

constexpr std::string_view bridge_template = R"JS((function () {
  "use strict";
  @OWN_PAGE_CHECK@
  if (Object.prototype.hasOwnProperty.call(window, "__VANTREL_BRIDGE__")) return;
@TRANSPORT@
  var KEY = "@KEY@";
  var MAX_LENGTH = @MAX_BYTES@;
  var ERROR_PREFIX = "@ERROR_PREFIX@";
  // A new id for every document: answers meant for a replaced one are dropped.
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var DOCUMENT = Array.from(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join("");

  // The key goes first: the native side checks it before it parses anything.
  // A call that cannot be sent is rejected with the reason.
  function post(fields) {
    var message = Object.create(null);
    message["@KEY_FIELD@"] = KEY;
    message["@DOCUMENT_FIELD@"] = DOCUMENT;
    Object.keys(fields).forEach(function (name) {
      if (name !== "@KEY_FIELD@" && name !== "@DOCUMENT_FIELD@") message[name] = fields[name];
    });
    function failed(error) {
      if (typeof fields.error === "number" && fields.error > 0) {
        forward("@REPLY_EVENT@", fields.error, JSON.stringify(String(error)));
      }
    }
    try {
      Promise.resolve(send(JSON.stringify(message))).catch(failed);
    } catch (error) {
      failed(error);
    }
  }

  document.addEventListener("@CALL_EVENT@", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    if (text.length > MAX_LENGTH) {
      console.error(ERROR_PREFIX + "the message is longer than " + MAX_LENGTH + " characters");
      return;
    }
    var fields;
    try {
      fields = JSON.parse(text);
    } catch (error) {
      console.error(ERROR_PREFIX + String(error));
      return;
    }
    if (fields === null || typeof fields !== "object" || Array.isArray(fields)) {
      console.error(ERROR_PREFIX + "the message is not a JSON object");
      return;
    }
    post(fields);
  });

  function forward(type, id, text) {
    document.dispatchEvent(new CustomEvent(type, { detail: '{"id":' + id + ',"value":' + text + "}" }));
  }
  // A large answer or event comes in pieces: part() for each but the last,
  // then reply() or event() with the last piece and the pieces' number.
  var pieces = new Map();
  function joined(text, sequence) {
    if (sequence === undefined) return text;
    var parts = pieces.get(sequence) || [];
    pieces.delete(sequence);
    parts.push(text);
    return parts.join("");
  }
  Object.defineProperty(window, "__VANTREL_BRIDGE__", {
    value: Object.freeze({
      part: function (doc, sequence, text) {
        if (doc !== DOCUMENT) return;
        var parts = pieces.get(sequence);
        if (parts === undefined) pieces.set(sequence, parts = []);
        parts.push(text);
      },
      reply: function (doc, id, text, sequence) {
        if (doc === DOCUMENT) forward("@REPLY_EVENT@", id, joined(text, sequence));
      },
      event: function (doc, id, text, sequence) {
        if (doc === DOCUMENT) forward("@EVENT_EVENT@", id, joined(text, sequence));
      }
    })
  });

  function loaded() {
    post({ cmd: "@INITIALIZED@", callback: 0, error: 0 });
  }
  if (document.readyState === "complete") loaded();
  else window.addEventListener("load", loaded, { once: true });
})();
)JS";

constexpr std::string_view page_api_template = R"JS((function () {
  "use strict";
  @OWN_PAGE_CHECK@
  if (Object.prototype.hasOwnProperty.call(window, "__VANTREL__")) return;

  // Taken before any page script runs, so the page cannot redirect them.
  var target = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var addListener = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;

  var pending = new Map();
  var handlers = new Map();
  var nextFunction = 1;
  var nextHandler = 1;

  function takeFunctionId() {
    var id = nextFunction;
    nextFunction = nextFunction >= 0xfffffffe ? 1 : nextFunction + 1;
    return id;
  }

  function call(cmd, args, module) {
    return new Promise(function (resolve, reject) {
      var entry = { resolve: resolve, reject: reject, ok: takeFunctionId(), fail: takeFunctionId() };
      var message = {};
      if (args !== null && typeof args === "object" && !Array.isArray(args)) {
        Object.keys(args).forEach(function (key) {
          Object.defineProperty(message, key, { value: args[key], enumerable: true, writable: true });
        });
      }
      message.cmd = cmd;
      message.callback = entry.ok;
      message.error = entry.fail;
      if (module !== undefined) message["@MODULE_FIELD@"] = module;
      var text;
      try {
        text = stringify(message);
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(entry.ok, entry);
      pending.set(entry.fail, entry);
      dispatch.call(target, new Custom("@CALL_EVENT@", { detail: text }));
    });
  }

  // Runs the one-shot function `id`; running either function of a call removes both.
  function reply(id, value) {
    var entry = pending.get(id);
    if (entry === undefined) {
      console.warn("[vantrel] no function waits for answer " + id);
      return;
    }
    pending.delete(entry.ok);
    pending.delete(entry.fail);
    if (id === entry.ok) entry.resolve(value); else entry.reject(value);
  }

  function deliver(handler, event) {
    var fn = handlers.get(handler);
    if (fn === undefined) return;
    try { fn(event); } catch (e) { console.error(e); }
  }

  function fromBridge(type, use) {
    addListener.call(target, type, function (event) {
      if (typeof event.detail !== "string") return;
      var message;
      try { message = parse(event.detail); } catch (e) { return; }
      if (message !== null && typeof message === "object") use(message.id, message.value);
    });
  }
  fromBridge("@REPLY_EVENT@", reply);
  fromBridge("@EVENT_EVENT@", deliver);

  function invoke(cmd, args) {
    return call(cmd, args === undefined ? {} : args);
  }

  function listen(event, handler) {
    var id = nextHandler++;
    handlers.set(id, handler);
    return call("listen", { event: event, windowLabel: null, handler: id }, "@EVENT_MODULE@").then(
      function (eventId) {
        return function unlisten() {
          handlers.delete(id);
          return call("unlisten", { event: event, eventId: eventId }, "@EVENT_MODULE@")
            .catch(function () {});
        };
      },
      function (error) {
        handlers.delete(id);
        throw error;
      });
  }

  var api = {};
  Object.defineProperties(api, {
    invoke: { value: invoke, enumerable: true },
    listen: { value: listen, enumerable: true }
  });
  Object.freeze(api);
  Object.defineProperty(window, "__VANTREL__", { value: api, enumerable: false });
})();
)JS";

// Posts each message text to the view's message handler.
constexpr std::string_view webkit_transport = R"JS(
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers["@HANDLER@"];
  if (!channel) return;
  function send(text) {
    channel.postMessage(text);
  }
)JS";

std::string fill(std::string_view script_template, PageOrigin origin,
                 std::string_view transport = {}) {
    std::string script(script_template);
    replace_all(script, "@OWN_PAGE_CHECK@", own_page_check);
    replace_all(script, "@SCHEME@", origin.scheme);
    replace_all(script, "@HOST@", origin.host);
    replace_all(script, "@TRANSPORT@", transport);
    replace_all(script, "@KEY_FIELD@", field_invoke_key);
    replace_all(script, "@DOCUMENT_FIELD@", field_document);
    replace_all(script, "@MODULE_FIELD@", field_module);
    replace_all(script, "@EVENT_MODULE@", event_module);
    replace_all(script, "@INITIALIZED@", initialized_cmd);
    replace_all(script, "@HANDLER@", message_handler_name);
    replace_all(script, "@CALL_EVENT@", call_event);
    replace_all(script, "@REPLY_EVENT@", reply_event);
    replace_all(script, "@EVENT_EVENT@", event_event);
    replace_all(script, "@MAX_BYTES@", std::to_string(max_message_bytes));
    replace_all(script, "@ERROR_PREFIX@", message_error_prefix);
    return script;
}

constexpr PageOrigin asset_pages{asset_scheme, asset_host};

}  // namespace

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string bridge_script(std::string_view invoke_key) {
    return bridge_script(invoke_key, asset_pages, webkit_transport);
}

std::string bridge_script(std::string_view invoke_key, PageOrigin origin,
                          std::string_view transport) {
    std::string script = fill(bridge_template, origin, transport);
    replace_all(script, "@KEY@", invoke_key);
    return script;
}

std::string page_api_script() {
    return page_api_script(asset_pages);
}

std::string page_api_script(PageOrigin origin) {
    return fill(page_api_template, origin);
}

}  // namespace vantrel::shell
