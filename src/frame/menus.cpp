#include "frame/menus.h"

namespace orvane {

void refresh_menu_bar(App& /*app*/) {}

std::string current_lang(App& app) {
  return app.state.shared_state.with([](Json& map) -> std::string {
    const Json* lang = find_key(map, "lang");
    if (lang != nullptr && lang->is_string()) {
      const auto& code = lang->get_ref<const std::string&>();
      if (code == "en" || code == "pt") return code;
    }
    return "fr";
  });
}

std::string_view pick_text(std::string_view lang, std::string_view fr, std::string_view en,
                           std::string_view pt) {
  if (lang == "en") return en;
  if (lang == "pt") return pt;
  return fr;
}

std::string_view pick_text(std::string_view lang, const Text& text) {
  return pick_text(lang, text.fr, text.en, text.pt);
}

bool pref_flag(App& app, std::string_view key, bool fallback) {
  return app.state.shared_state.with([&](Json& map) {
    const Json* value = find_key(map, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
  });
}

}  // namespace orvane
