// The action dispatcher: menu item ids and command targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/url.h"
#include "core/app.h"
#include "frame/menu_model.h"

namespace orvane {

// Carries out one action id: a fixed id, or a prefix ("pane:", "url:" ...) and its argument.
// An id that matches nothing does nothing. Main thread.
void dispatch_action(App& app, const std::string& id, Acting acting = Acting::kForUser);

// A menu item's id bound to a view: chosen later, the item acts on that view (and on nothing once
// it is gone) wherever the focus has moved meanwhile. Only the menu handler reads the binding:
// pages, whose targets go straight to dispatch_action, cannot aim at another view.
std::string bind_menu_id(std::string_view view_label, std::string_view id);
// The menu handler: runs a chosen item's id, bound or not.
void dispatch_menu_choice(App& app, const std::string& id);

// The address after `prefix` when `id` begins with it and the rest is an http or https address.
std::optional<Url> parse_prefixed_url(std::string_view id, std::string_view prefix);
// The address when it is one the application may show inside itself: https on the portal domain.
std::optional<Url> keep_portal_url(const std::optional<Url>& url);
// The view's current address, when the view exists and its address reads and parses.
std::optional<Url> webview_current_url(App& app, const std::optional<std::string>& label);
std::optional<std::string> json_string_value(const Json* value);

// The argument of `ctx:`: the whole text an unsigned 32-bit decimal number, one leading "+"
// allowed; anything else gives 999.
std::uint32_t parse_context_index(std::string_view text);
// The argument of `pane_w:`: the whole text a finite number above 0, else nothing.
std::optional<double> parse_pane_width(std::string_view text);

// The pop-up of favourites and recents, in the language `lang`.
Menu recents_menu(std::string_view lang, const Json& favs, const Json& recents);
void show_recents_menu(App& app);

}  // namespace orvane
