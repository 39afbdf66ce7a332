// View builders, view labels and the targets of actions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/labels.h"

namespace orvane {

// Desktop-browser string, then " OrvaneApp/<version> (<system>)".
std::string portal_user_agent();
// "window.__ovStart = \"<portal root>\";" plus "window.<flag> = true;" when a flag is given.
std::string start_script(std::string_view flag);

ViewBuilder build_content_webview(App& app, const std::string& label, const std::string& url,
                                  std::string_view flag = {});
ViewBuilder build_space_webview(App& app, const std::string& label, const std::string& url);
// The 1x1 view whose page watches for notes.
ViewBuilder build_watch_webview(App& app);
// Adds the watch view to the main window, the first time only.
void start_watch_view(App& app);
// The label of the new hidden, off-screen space view, or nothing.
std::optional<std::string> create_space_view(App& app, const std::string& space,
                                             const std::string& start_url);
void open_standalone_window(App& app, const std::string& url);

// Label of the active content view when that view exists.
std::optional<std::string> active_content_view(App& app);
bool is_active_view(App& app, std::string_view label);
// The view of the focused standalone page window, else the active content view.
std::optional<std::string> action_target_view(App& app);
// Removes the label from both label-to-space maps and closes the view unless it is active.
void forget_view(App& app, const std::string& label);
// Un-minimises and focuses the main window.
void focus_main_window(App& app);
// Gives the view the keyboard. For a page alone only while the view's window has the keyboard
// already: the keys the user types in another window stay there.
void focus_view_for(App& app, const std::string& label, Acting acting);

}  // namespace orvane
