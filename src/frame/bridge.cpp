// The page sees one function, window.__ovInvoke, defined by a shim in its own world. The message
// handler is reachable only from an isolated world that our relay script alone runs in, and both
// scripts go into the top frame only; shim and relay talk through DOM events on the top
// document, carrying strings only (the one kind of value that crosses worlds unchanged). A
// frame of another origin cannot reach the top document, has no shim, and never runs in our
// world, so it has no way in.
#include "frame/bridge.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/url.h"
#include "frame/commands.h"

namespace orvane {
namespace {

constexpr std::string_view kWorld = "ovbridge";
constexpr std::string_view kHandlerName = "ovInvoke";

// Page world. Replies are strings: "j" + JSON text, "b" + base64 bytes, "e" + error text.
constexpr std::string_view kPageShim = R"JS((() => {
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

// Our isolated world: passes calls to the message handler with the sending document's address,
// and replies back, as strings. Its JSON and location are its own: the page cannot alter them.
// The handler's promise is the web engine's message handler with reply.
std::string relay_script() {
  return std::string(R"JS((() => {
  const handler = window.webkit.messageHandlers[)JS") +
         to_compact(Json(kHandlerName)) + R"JS(];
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
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

// The view's address changes as soon as a new load starts, before the old page is gone: a call
// from the old page must not be judged by the next page's address.
bool same_site(const std::string& sender_url, const std::string& page_url) {
  std::optional<Url> sender = parse_url(sender_url);
  std::optional<Url> page = parse_url(page_url);
  return sender && page && sender->scheme == page->scheme && sender->host == page->host &&
         sender->port_or_default() == page->port_or_default();
}

// Built by appending: `"j" + text` draws a false overlap warning from GCC 12 at -O3.
std::string tagged(char tag, std::string_view body) {
  std::string out(1, tag);
  out.append(body);
  return out;
}

struct CallText {
  std::string name;
  std::optional<Json> args;  // nothing when the arguments are no JSON, or nest too deep
  std::string sender_url;
};

std::optional<CallText> decode_call(std::string_view text) {
  std::optional<Json> parts = parse_json(text);
  if (!parts || !parts->is_array() || parts->size() != 3 || !(*parts)[0].is_string() ||
      !(*parts)[2].is_string()) {
    return std::nullopt;
  }
  CallText call;
  call.name = (*parts)[0].get<std::string>();
  if ((*parts)[1].is_string()) {
    // Half a surrogate pair in one string of a page's arguments costs that string a character,
    // not the whole call.
    call.args = parse_json(replace_lone_surrogates((*parts)[1].get_ref<const std::string&>()));
  }
  call.sender_url = (*parts)[2].get<std::string>();
  return call;
}

Reply answer(App& app, const BridgeCall& call) {
  // A call queued before its view closed must not act under the dead label.
  if (!app.platform.view_exists(call.view_label)) return Reply::fail("view closed");
  std::optional<CallText> message = decode_call(call.text);
  if (!message) return Reply::fail("bad message");
  if (!same_site(message->sender_url, call.page_url) ||
      !command_allowed(app.ctx, message->name, call.view_label, call.window_label, call.page_url)) {
    return Reply::fail("command " + message->name + " is not allowed here");
  }
  if (!message->args) return Reply::fail("invalid arguments for " + message->name);
  if (message->name == kCmdStartDragging) {
    app.platform.start_window_drag(call.window_label);
    return Reply::null();
  }
  if (message->name == kCmdToggleMaximize) {
    app.platform.toggle_maximize(call.window_label);
    return Reply::null();
  }
  Command command{std::move(message->name), std::move(*message->args), call.view_label,
                  call.window_label, call.page_url};
  return invoke_handler_shim(app, command);
}

}  // namespace

std::string encode_reply(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::kJson:
      return tagged('j', to_compact(reply.json));
    case Reply::Kind::kBytes:
      return tagged('b', base64(reply.bytes));
    case Reply::Kind::kError:
      return tagged('e', reply.error);
  }
  return "ebad reply";
}

std::string handle_bridge_call(App& app, const BridgeCall& call) {
  return encode_reply(answer(app, call));
}

void install_bridge(App& app) {
  app.platform.set_bridge(
      {std::string(kPageShim), relay_script(), std::string(kWorld), std::string(kHandlerName),
       [&app](const BridgeCall& call) { return handle_bridge_call(app, call); }});
}

}  // namespace orvane
