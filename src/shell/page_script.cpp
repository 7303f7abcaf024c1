#include "shell/page_script.hpp"

#include "shell/app_config.hpp"
#include "shell/invoke_channel.hpp"

namespace vantrel::shell {
namespace {

// The body, with @KEY@, @TRANSPORT@, @KEY_FIELD@ and @MODULE_FIELD@ filled in.
// Calls carry their arguments at the top level beside the shell's own fields;
// the native side answers through _reply(functionId, value) and sends events
// through _event(handlerId, eventObject).
constexpr std::string_view script_template = R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__VANTREL__")) return;

  var KEY = "@KEY@";
  var pending = new Map();
  var handlers = new Map();
  var nextFunction = 1;
  var nextHandler = 1;

@TRANSPORT@
  function takeFunctionId() {
    var id = nextFunction;
    nextFunction = nextFunction >= 0xfffffffe ? 1 : nextFunction + 1;
    return id;
  }

  function call(cmd, args, module) {
    return new Promise(function (resolve, reject) {
      var entry = { resolve: resolve, reject: reject, ok: takeFunctionId(), fail: takeFunctionId() };
      pending.set(entry.ok, entry);
      pending.set(entry.fail, entry);
      var message = {};
      if (args !== null && typeof args === "object" && !Array.isArray(args)) {
        Object.keys(args).forEach(function (key) { message[key] = args[key]; });
      }
      message.cmd = cmd;
      message.callback = entry.ok;
      message.error = entry.fail;
      message["@KEY_FIELD@"] = KEY;
      if (module !== undefined) message["@MODULE_FIELD@"] = module;
      var failed = function (e) {
        pending.delete(entry.ok);
        pending.delete(entry.fail);
        reject(String(e));
      };
      try {
        Promise.resolve(send(message)).catch(failed);
      } catch (e) {
        failed(e);
      }
    });
  }

  // Runs the one-shot function `id`; running either function of a call removes both.
  function reply(id, value) {
    var entry = pending.get(id);
    if (entry === undefined) {
      console.warn("[vantrel] no function waits for answer " + id +
                   "; the page was probably reloaded while its command ran");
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
    listen: { value: listen, enumerable: true },
    _reply: { value: reply },
    _event: { value: deliver }
  });
  Object.freeze(api);
  Object.defineProperty(window, "__VANTREL__", { value: api, enumerable: false });

  function loaded() {
    var notice = { cmd: "@INITIALIZED@", callback: 0, error: 0 };
    notice["@KEY_FIELD@"] = KEY;
    try { Promise.resolve(send(notice)).catch(function () {}); } catch (e) {}
  }
  if (document.readyState === "complete") loaded();
  else window.addEventListener("load", loaded, { once: true });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Posts each message to the web view's message handler.
constexpr std::string_view webkit_transport = R"JS(
  function send(message) {
    window.webkit.messageHandlers["@HANDLER@"].postMessage(message);
  }
)JS";

}  // namespace

std::string page_script(std::string_view invoke_key) {
    return page_script(invoke_key, webkit_transport);
}

std::string page_script(std::string_view invoke_key, std::string_view transport) {
    std::string script(script_template);
    replace_all(script, "@TRANSPORT@", transport);
    replace_all(script, "@KEY_FIELD@", field_invoke_key);
    replace_all(script, "@MODULE_FIELD@", field_module);
    replace_all(script, "@EVENT_MODULE@", event_module);
    replace_all(script, "@INITIALIZED@", initialized_cmd);
    replace_all(script, "@HANDLER@", message_handler_name);
    replace_all(script, "@KEY@", invoke_key);
    return script;
}

}  // namespace vantrel::shell
