// The command bridge's delivery: the program's scripts go into each view's own content manager,
// so the sender of a message is known, and each message goes to the program with the view's
// current address; the program's reply text goes back to the relay.
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

// A pending answer to the relay: the reply handle and the script context to build values in.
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

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  Shell& s = *v.shell;
  std::function<std::string(const BridgeCall&)> on_call;
  {
    std::lock_guard<std::mutex> lock(s.registry_mutex);
    on_call = s.bridge.on_call;
  }
  if (!on_call) {
    webkit_script_message_reply_return_error_message(reply, "no bridge");
    return TRUE;
  }
  // The sender is the view this manager belongs to; its address is the one shown right now.
  BridgeCall call;
  call.view_label = v.label;
  call.window_label = v.window;
  const gchar* uri = webkit_web_view_get_uri(v.web);
  call.page_url = uri != nullptr ? uri : "";
  if (jsc_value_is_string(value)) call.text = OwnedText(jsc_value_to_string(value)).str();
  Answer answer = hold(reply, value);
  later([on_call = std::move(on_call), call = std::move(call), answer] {
    send(answer, on_call(call));
  });
  return TRUE;
}

}  // namespace

void connect_bridge(ViewRec& v) {
  Bridge bridge;
  {
    std::lock_guard<std::mutex> lock(v.shell->registry_mutex);
    bridge = v.shell->bridge;
  }
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      bridge.relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge.world.c_str(), nullptr, nullptr);
  WebKitUserScript* shim =
      webkit_user_script_new(bridge.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(v.content, relay);
  webkit_user_content_manager_add_script(v.content, shim);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(shim);
  std::string signal = "script-message-with-reply-received::" + bridge.handler_name;
  connect(v.content, signal.c_str(), on_message, &v);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      v.content, bridge.handler_name.c_str(), bridge.world.c_str());
}

}  // namespace orvane::gtk
