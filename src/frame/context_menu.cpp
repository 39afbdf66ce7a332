/*
 * Builds the right-click menu from what the page reported, the link and row labels, and from
 * application state, and shows it over the sender's window. Items are added with plain action ids
 * such as `back` or `ctx:0`; a last pass binds the action items to the clicked view, so the menu
 * handler in the dispatcher can split the binding off and run the rest. The favourites are copied
 * out of the shared state first, and a portal link is left in `context_link` for the `favlink`
 * action to pick up.
 */
#include "frame/context_menu.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "core/labels.h"
#include "core/lists.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "frame/dispatcher.h"
#include "frame/menus.h"
#include "frame/opener.h"

namespace orvane {
namespace {

// The link under the pointer, when it is an address the system browser may get.
std::optional<Url> context_link_url(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  auto url = parse_page_address(*link);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  if (!opener_allows(*url, /*user_gesture=*/true)) return std::nullopt;
  return url;
}

// The calling view's page without fragment, when it is on the portal domain.
std::string page_address(App& app, const std::string& view_label) {
  auto url = webview_current_url(app, view_label);
  if (!url || !is_portal_domain(*url)) return {};
  return url_without_fragment(*url);
}

}  // namespace

void append_menu_item(Menu& menu, std::string id, std::string label) {
  menu.items.push_back(menu_action(std::move(id), std::move(label)));
}

void append_separator(Menu& menu) { menu.items.push_back(menu_separator()); }

bool favs_contain_url(const Json& favs, std::string_view address) {
  if (!favs.is_array()) return false;
  return std::ranges::any_of(favs, [&](const Json& fav) {
    const Json* u = find_key(fav, "u");
    return u != nullptr && u->is_string() && u->get_ref<const std::string&>() == address;
  });
}

void show_context_menu(App& app, const std::string& view_label, const MenuArgs& args) {
  // The detail pane gets no native menu.
  if (!is_content_label(view_label) && !is_page_window_label(view_label)) return;
  const std::optional<Url> link = context_link_url(args.link);
  const std::string link_text = native_text(args.text.value_or(std::string()));
  const std::string lang = current_lang(app);
  auto say = [&](const Text& text) { return std::string(pick_text(lang, text)); };
  const bool content = is_content_label(view_label);
  const Json favs = app.state.shared_state.with([](Json& map) { return state_array(map, "favs"); });
  const std::string page = page_address(app, view_label);

  Menu menu;
  // The position in `acts` becomes the id: twelve labels give `ctx:0` to `ctx:7`, and the page
  // gets the same number back when the row is chosen.
  const std::size_t count = std::min(args.acts.size(), kMaxContextActions);
  for (std::size_t i = 0; i < count; ++i) {
    append_menu_item(menu, "ctx:" + std::to_string(i),
                     cut_chars(args.acts[i], kContextActionChars));
  }
  if (count > 0) append_separator(menu);

  if (link) {
    // The opening and copying ids keep the whole address, fragment included; only the favourite
    // lookup drops the fragment.
    const std::string k = link->href();
    // Only what the application may show itself opens inside it: https on the portal domain.
    if (is_storable_portal_url(*link)) {
      append_menu_item(menu, "url:" + k, say(texts::kOpenLink));
      append_menu_item(menu, "win:" + k, say(texts::kOpenInNewWindow));
      append_menu_item(
          menu, "favlink",
          say(favs_contain_url(favs, url_without_fragment(*link)) ? texts::kRemoveLinkFavourite
                                                                  : texts::kAddLinkFavourite));
      // `favlink` carries no address in its id, so the link has to be stored here whenever that
      // item is offered.
      app.state.context_link.set(ContextLink{k, link_text});
    }
    append_menu_item(menu, "ext:" + k, say(texts::kOpenInBrowser));
    append_menu_item(menu, "copy:" + k, say(texts::kCopyLinkAddress));
    append_separator(menu);
  }

  append_menu_item(menu, "back", say(texts::kBack));
  append_menu_item(menu, "forward", say(texts::kForward));
  append_menu_item(menu, "reload", say(texts::kContextReload));
  append_separator(menu);

  if (content) {
    append_menu_item(
        menu, "fav",
        say(favs_contain_url(favs, page) ? texts::kRemovePageFavourite : texts::kAddPageFavourite));
  }
  // `page` is empty when the view is off the portal domain or has no readable address, and then
  // there is nothing to copy.
  if (!page.empty()) append_menu_item(menu, "copy:" + page, say(texts::kCopyPageAddress));
  append_menu_item(menu, "print", say(texts::kPrint));

  // Chosen later, each item still acts on this view, wherever the focus has gone by then.
  for (MenuItem& item : menu.items) {
    if (item.kind == MenuItemKind::kAction) item.id = bind_menu_id(view_label, item.id);
  }
  // When the view has no window any more, the finished menu is dropped.
  if (auto window = app.platform.view_window(view_label)) app.platform.popup_menu(*window, menu);
}

}  // namespace orvane
