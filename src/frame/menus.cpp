#include "frame/menus.h"

namespace orvane {

void refresh_menu_bar(App& /*app*/) {}

std::string current_lang(App& app) {
  return app.state.shared_state.with([](Json& map) {
    const Json* lang = find_key(map, "lang");
    if (lang && lang->is_string()) {
      const auto& text = lang->get_ref<const std::string&>();
      if (text == "en" || text == "pt") return text;
    }
    return std::string("fr");
  });
}

std::string_view pick_text(std::string_view lang, std::string_view fr, std::string_view en,
                           std::string_view pt) {
  if (lang == "en") return en;
  if (lang == "pt") return pt;
  return fr;
}

}  // namespace orvane
