// The command bridge between a view's page and the program.
//
// The message handler lives in an isolated script world that only our relay script runs in, and
// that script is put into the top frame alone. The page sees one function, window.__ovInvoke,
// defined by a shim in its own world; shim and relay talk through DOM events on the top
// document, carrying strings only (the one kind of value that crosses worlds unchanged). A
// frame of another origin cannot reach the top document, has no shim, and never runs in our
// world, so it has no way in.
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr const char* kWorld = "ovbridge";
constexpr const char* kHandler = "ovInvoke";

// Page world. Replies are strings: "j" + JSON text, "b" + base64 bytes, "e" + error text.
constexpr const char* kPageShim = R"JS((() => {
  if (window.__ovInvoke) return;
  const doc = document, parse = JSON.parse, stringify = JSON.stringify;
  const pending = new Map();
  let next = 1;
  doc.addEventListener('ov-bridge:reply', (event) => {
    let id, text;
    try { [id, text] = parse(event.detail); } catch (e) { return; }
    const waiter = pending.get(id);
    if (!waiter || typeof text !== 'string') return;
    pending.delete(id);
    const body = text.slice(1);
    if (text[0] === 'j') {
      try { waiter.resolve(parse(body)); } catch (e) { waiter.reject(String(e)); }
    } else if (text[0] === 'b') {
      const raw = atob(body), bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      waiter.resolve(bytes.buffer);
    } else {
      waiter.reject(body);
    }
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (e) { reject(String(e)); return; }
    const id = next++;
    pending.set(id, {resolve, reject});
    const detail = stringify([id, String(name), text === undefined ? null : text]);
    doc.dispatchEvent(new CustomEvent('ov-bridge:call', {detail}));
  });
  Object.defineProperty(window, '__ovInvoke', {value: invoke, enumerable: false});
})();)JS";

// Our isolated world: passes calls to the handler with the sending document's address, and
// replies back, as strings. Its JSON and location are its own: the page cannot alter them.
constexpr const char* kRelay = R"JS((() => {
  const handler = window.webkit.messageHandlers.ovInvoke;
  const doc = document, loc = location, parse = JSON.parse, stringify = JSON.stringify;
  const answer = (id, text) => doc.dispatchEvent(
      new CustomEvent('ov-bridge:reply', {detail: stringify([id, text])}));
  doc.addEventListener('ov-bridge:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    let call;
    try { call = parse(detail); } catch (e) { return; }
    if (!Array.isArray(call) || typeof call[0] !== 'number') return;
    const [id, name, args] = call;
    handler.postMessage(stringify([name, args, loc.href])).then(
        (reply) => answer(id, typeof reply === 'string' ? reply : 'ebad reply'),
        (error) => answer(id, 'e' + String(error && error.message || error)));
  });
})();)JS";

std::string encode_reply(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::kJson:
      return std::string("j").append(to_compact(reply.json));
    case Reply::Kind::kBytes: {
      gchar* text =
          g_base64_encode(reinterpret_cast<const guchar*>(reply.bytes.data()), reply.bytes.size());
      std::string out = std::string("b") + text;
      g_free(text);
      return out;
    }
    case Reply::Kind::kError:
      return "e" + reply.error;
  }
  return "ebad reply";
}

// A pending answer to the page: the reply handle and the script context to build values in.
struct Answer {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

Answer hold(WebKitScriptMessageReply* reply, JSCValue* message) {
  return {webkit_script_message_reply_ref(reply),
          JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
}

void send(const Answer& answer, const std::string& text) {
  JSCValue* value = jsc_value_new_string(answer.context, text.c_str());
  webkit_script_message_reply_return_value(answer.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(answer.reply);
  g_object_unref(answer.context);
}

struct Message {
  std::string name;
  std::optional<Json> args;  // nothing when the page's arguments are no JSON
  std::string sender_url;
};

// The relay posts [name, JSON text of the arguments, address of the sending document].
std::optional<Message> read_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  OwnedText text(jsc_value_to_string(value));
  std::optional<Json> parts = parse_json(text.str());
  if (!parts || !parts->is_array() || parts->size() != 3 || !(*parts)[0].is_string() ||
      !(*parts)[2].is_string()) {
    return std::nullopt;
  }
  Message message;
  message.name = (*parts)[0].get<std::string>();
  if ((*parts)[1].is_string()) message.args = parse_json((*parts)[1].get<std::string>());
  message.sender_url = (*parts)[2].get<std::string>();
  return message;
}

// The view's address changes as soon as a new load starts, before the old page is gone: a
// message from the old page must not be judged by the next page's address.
bool same_site(const std::string& sender_url, const std::string& page_url) {
  std::optional<Url> sender = parse_url(sender_url);
  std::optional<Url> page = parse_url(page_url);
  return sender && page && sender->scheme == page->scheme && sender->host == page->host &&
         sender->port_or_default() == page->port_or_default();
}

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  Shell& s = *v.shell;
  Answer answer = hold(reply, value);
  std::optional<Message> message = read_message(value);
  if (!message) {
    send(answer, "ebad message");
    return TRUE;
  }
  // The sender is the view this manager belongs to; its address is the one shown right now.
  const gchar* uri = webkit_web_view_get_uri(v.web);
  std::string page_url = uri != nullptr ? uri : "";
  if (s.ctx == nullptr || !same_site(message->sender_url, page_url) ||
      !command_allowed(*s.ctx, message->name, v.label, v.window, page_url)) {
    send(answer, "ecommand " + message->name + " is not allowed here");
    return TRUE;
  }
  if (!message->args) {
    send(answer, "einvalid arguments for " + message->name);
    return TRUE;
  }
  if (message->name == kCmdStartDragging || message->name == kCmdToggleMaximize) {
    if (WindowRec* w = find_window(s, v.window)) {
      if (message->name == kCmdStartDragging) {
        start_window_drag(*w, v.last_press);
      } else {
        toggle_maximize(*w);
      }
    }
    send(answer, "jnull");
    return TRUE;
  }
  CommandHandler handler;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    handler = s.command_handler;
  }
  if (!handler) {
    send(answer, "eno command handler");
    return TRUE;
  }
  Command command{message->name, std::move(*message->args), v.label, v.window, page_url};
  later([handler, command, answer] { send(answer, encode_reply(handler(command))); });
  return TRUE;
}

}  // namespace

void install_bridge(ViewRec& v) {
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr);
  WebKitUserScript* shim =
      webkit_user_script_new(kPageShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(v.content, relay);
  webkit_user_content_manager_add_script(v.content, shim);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(shim);
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  connect(v.content, signal.c_str(), on_message, &v);
  webkit_user_content_manager_register_script_message_handler_with_reply(v.content, kHandler,
                                                                         kWorld);
}

}  // namespace orvane::gtk
