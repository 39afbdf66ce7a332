// The command bridge between the pages and the program, for every platform: the page scripts,
// the decoding and checking of a call, the window shell's own commands, and the replies. The
// backend only injects the scripts, delivers each call and carries the reply back.
#pragma once

#include <string>
#include <utility>

#include "base/json.h"
#include "core/app.h"

namespace orvane {

// A command admitted by the bridge, as the command handler gets it.
struct Command {
  std::string name;
  Json args;
  std::string view_label;
  std::string window_label;
  std::string page_url;
};

struct Reply {
  enum class Kind { kJson, kBytes, kError } kind = Kind::kJson;
  Json json;
  std::string bytes;
  std::string error;

  static Reply null() { return {}; }
  static Reply of(Json value) { return {Kind::kJson, std::move(value), {}, {}}; }
  static Reply data(std::string raw) { return {Kind::kBytes, nullptr, std::move(raw), {}}; }
  static Reply fail(std::string text) { return {Kind::kError, nullptr, {}, std::move(text)}; }
};

// The reply text the page's shim reads: "j" + JSON text, "b" + base64 bytes, "e" + error text.
std::string encode_reply(const Reply& reply);

// One call from a page, on the main thread: decodes the relay's text [name, JSON text of the
// arguments, address of the sending document], checks the sender and the permission table,
// carries out the window shell's commands or hands the command to the command handler, and
// gives the reply text.
std::string handle_bridge_call(App& app, const BridgeCall& call);

// Gives the platform the bridge's scripts and entry point.
void install_bridge(App& app);

}  // namespace orvane
