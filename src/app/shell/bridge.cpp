/*
 * Carries calls from the web page to the program's commands and dialogs, and events back to the
 * page. attach() installs a script holding the launch key and connects a handler that can reply. A
 * call posted by that script reaches on_message(), passes the gate in handle_page_message(), and
 * its answer goes through post_to_main() back to the promise the page waits on. emit() takes the
 * other direction and calls the function the script defined, again with the key. Both directions
 * use view_, which attach() sets and detach() clears on the main thread.
 */
#include "app/shell/bridge.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shell/main_loop.h"
#include "app/shell/webview.h"
#include "common/log.h"

namespace tarnel::app::shell {

namespace {

constexpr std::string_view kShellPrefix = "shell:";

// A reply's error is JSON text, not plain text, so the message is encoded as a JSON string;
// on_message() puts it into its envelope without quoting it again.
commands::Reply refusal(std::string_view text) {
  return {false, nlohmann::json(std::string(text)).dump()};
}

std::string acl_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

// Reads each 4 bytes as one big-endian number and writes it as 5 digits in base 85, which is
// always enough as 85^5 is above 2^32. The bytes 0, 0, 0, 85 give "00010". A tail of 1 to 3 bytes
// is not encoded, hence the rule on the length.
std::string z85_encode(std::string_view bytes) {
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t value = 0;
    // Without the cast a byte from 0x80 up would be negative where char is signed, and would spoil
    // the sum.
    for (size_t j = 0; j < 4; ++j) value = value * 256 + static_cast<unsigned char>(bytes[i + j]);
    char block[5];
    // The remainders come out lowest digit first, so the block is filled from its end.
    for (int j = 4; j >= 0; --j) {
      block[j] = kDigits[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

std::string make_launch_key() {
  char bytes[16];
  size_t got = 0;
  // getrandom() may be interrupted by a signal or give fewer bytes than asked for, so the loop
  // keeps what has arrived and asks for the rest.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Without a key the page could not be told from a frame; no start.
      std::fprintf(stderr, "tarnel: the system's random source failed\n");
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  // The length is given because the random bytes may include a zero, which would end a C string
  // early.
  return z85_encode(std::string_view(bytes, sizeof bytes));
}

// The key goes in as a JSON string literal, so its characters cannot end the string. In the page,
// call() turns the reply text into a value, or throws the error value as it is. deliver() ignores
// a call with another key, parses the payload once for all listeners, and walks a copy of the list
// so that a handler may add or remove listeners meanwhile. A handler that throws is logged and the
// next ones still run.
std::string bridge_script(std::string_view key) {
  // What the page's scripts could replace later (the handler, JSON.parse)
  // is taken now, before any of them runs.
  return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarnel;
  if (!handler) return;
  const key = )JS" +
         json_string(key) +
         R"JS(;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const call = (cmd, args) =>
    post({ key, cmd: String(cmd), args: args === undefined ? {} : args }).then((text) => {
      const answer = parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const listeners = new Map();
  let next = 0;
  const bridge = Object.freeze({
    invoke: (command, args) => call(command, args),
    listen: (event, handler) => {
      next += 1;
      listeners.set(next, { event: String(event), handler });
      return Promise.resolve(next);
    },
    unlisten: (id) => {
      listeners.delete(id);
    },
    dialogs: Object.freeze({
      open: (options) => call("shell:dialog.open", options === undefined ? {} : options),
      save: (options) => call("shell:dialog.save", options === undefined ? {} : options),
    }),
  });
  const deliver = (given, event, payload) => {
    if (given !== key) return;
    const value = parse(payload);
    for (const listener of Array.from(listeners.values())) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, payload: value });
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, "__TARNEL__", { value: bridge, writable: false, configurable: false });
  Object.defineProperty(window, "__TARNEL_EVENT__", { value: deliver, writable: false, configurable: false });
})();
)JS";
}

void handle_page_message(commands::Commands& commands, std::string_view launch_key, std::string_view page_uri,
                         std::string_view message_json, const DialogRequest& dialogs,
                         commands::Responder respond) {
  // With exceptions off, malformed text gives a value that is not an object, so it ends in the
  // refusal below instead of a throw.
  json::Value message = json::Value::parse(message_json, nullptr, false);
  std::string name;
  if (message.is_object()) {
    auto cmd = message.find("cmd");
    if (cmd != message.end() && cmd->is_string()) name = cmd->get<std::string>();
  }
  // Only our page may call: the key proves the top frame's user script, the
  // address that the view still shows our page.
  bool keyed = false;
  if (message.is_object()) {
    auto key = message.find("key");
    keyed = key != message.end() && key->is_string() && key->get<std::string>() == launch_key;
  }
  // The name was read before this check only so that the refusal can repeat it; it is empty when
  // the message had no text as `cmd`.
  if (!keyed || !is_page_uri(page_uri)) {
    log::get("tarnel_lib::bridge")->warn("a call not from the program's page was refused");
    respond(refusal(acl_text(name)));
    return;
  }
  json::Value args = json::Value::object();
  // Past the gate the message is known to be an object. A call without `args` gets {}, while an
  // explicit null is passed on as null.
  if (auto given = message.find("args"); given != message.end()) args = *given;

  // Every name with this prefix ends in this branch and never reaches the dispatcher. The two
  // dialog names are refused as well while no dialog handler is set.
  if (name.starts_with(kShellPrefix)) {
    if ((name == "shell:dialog.open" || name == "shell:dialog.save") && dialogs) {
      dialogs(name == "shell:dialog.save", args, std::move(respond));
    } else {
      respond(refusal(acl_text(name)));
    }
    return;
  }
  // The dispatcher drops a name it does not know without answering; the
  // responder is kept here for that answer.
  auto shared = std::make_shared<commands::Responder>(std::move(respond));
  // The name is copied, not moved, because the "not found" text below still needs it.
  commands::Request request{name, std::move(args),
                            [shared](commands::Reply reply) { (*shared)(std::move(reply)); }};
  if (!commands::dispatch_command(commands, std::move(request))) {
    (*shared)(refusal("Command " + name + " not found"));
  }
}

Bridge::Bridge(commands::Commands& commands) : commands_(commands), key_(make_launch_key()) {
  TARNEL_ASSERT_MAIN_THREAD("Bridge");
}

void Bridge::attach(WebKitWebView* view, WebKitUserContentManager* content) {
  TARNEL_ASSERT_MAIN_THREAD("Bridge::attach");
  // Drops the previous view first; otherwise its content manager would keep a signal handler
  // pointing at this bridge.
  detach();
  const std::string source = bridge_script(key_);
  // The two null lists put no limit on the addresses the script is added to; which page is showing
  // is checked at each call instead.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the name is registered, so that no message can come in while nothing listens.
  g_signal_connect(content, "script-message-with-reply-received::tarnel", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarnel", nullptr);
  view_ = view;
  content_ = content;
}

void Bridge::detach() {
  TARNEL_ASSERT_MAIN_THREAD("Bridge::detach");
  // With nothing attached this does nothing, which lets attach() call it every time.
  if (content_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, "tarnel");
  // This takes out every user script of the content manager, not just the bridge's own.
  webkit_user_content_manager_remove_all_scripts(content_);
  view_ = nullptr;
  content_ = nullptr;
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // The result may be null, for a value that has no JSON form; the empty text used then fails to
  // parse and is refused.
  char* text = jsc_value_to_json(value, 0);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  const char* uri = webkit_web_view_get_uri(self->view_);

  // The reply and the context it answers in are held until the answer,
  // which may come from a pool thread and is carried to the main loop.
  webkit_script_message_reply_ref(reply);
  // The context is only borrowed from the value, which may be gone when the answer comes, so it
  // needs a reference of its own.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Every call is answered exactly once, so the count comes back to 0.
  ++self->in_flight_;
  // result.json is put in as it stands and must be valid JSON: an ok reply with "null" becomes
  // {"ok":true,"value":null}. The lambda holds plain pointers, so a second call would release both
  // references twice.
  auto answer = [self, reply, context](commands::Reply result) {
    std::string envelope = result.ok ? "{\"ok\":true,\"value\":" + result.json + "}"
                                     : "{\"ok\":false,\"error\":" + result.json + "}";
    post_to_main([self, reply, context, envelope = std::move(envelope)] {
      --self->in_flight_;
      JSCValue* answer_value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, answer_value);
      g_object_unref(answer_value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  handle_page_message(self->commands_, self->key_, uri != nullptr ? uri : "", message, self->dialogs_,
                      std::move(answer));
  // TRUE tells WebKit that the message is taken and the reply will follow, perhaps after this
  // returns.
  return TRUE;
}

void Bridge::emit(std::string_view event, std::string_view payload) {
  // The texts are copied because the caller's views may be gone by the time the task runs. view_
  // is read in the task, so the event goes to the view attached then.
  post_to_main([this, event = std::string(event), payload = std::string(payload)] {
    if (view_ == nullptr) return;  // no page now; the next one reads the state fresh
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "key", g_variant_new_string(key_.c_str()));
    g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // The three entries become named variables of the function body. The check covers a document
    // in which the user script has not defined the function.
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__TARNEL_EVENT__) window.__TARNEL_EVENT__(key, event, payload);", -1,
        g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace tarnel::app::shell
