/*
 * Builds the menu bar from the shared state map and checks its texts, states and keys, then checks
 * how accelerator texts become key combinations. Most tests write keys into the map through the
 * fixture, build the bar again and compare it either flattened to lines of text or indexed by id.
 * Every build reads the map afresh, so one test can go through many settings, but a key stays in
 * the map until it is overwritten. One test runs the app's set-up instead and looks at the bars
 * the fake platform recorded. The accelerator tests at the end need no app and choose macOS or not
 * by a flag.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "core/state_map.h"
#include "fake/app_fixture.h"
#include "frame/accelerators.h"
#include "frame/menus.h"
#include "frame/setup.h"

namespace orvane {
namespace {

// The bar as text, one line per entry, submenus indented: "id|text|accel", "-" for a separator,
// "[x]"/"[ ]" before a check item, "~" before a disabled item, "*" before a predefined item,
// "|focus" after keys that belong to whatever has the keyboard.
void outline(const std::vector<MenuItem>& items, const std::string& indent,
             std::vector<std::string>& out) {
  // Lines are appended in bar order and a submenu recurses right after its title, so comparing the
  // result also compares the order of the entries.
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItemKind::kSeparator:
        out.push_back(indent + "-");
        break;
      case MenuItemKind::kSubmenu:
        out.push_back(indent + item.text + ":");
        outline(item.items, indent + "  ", out);
        break;
      case MenuItemKind::kPredefined:
        // The accelerator part is left out when empty, so an item without a key reads "*Zoom" and
        // not "*Zoom|".
        out.push_back(indent + "*" + item.text + (item.accel.empty() ? "" : "|" + item.accel) +
                      (item.keys_to_focus ? "|focus" : ""));
        break;
      case MenuItemKind::kCheck:
      case MenuItemKind::kAction: {
        // The check mark comes before the "~", so a disabled, checked item would read
        // "[x]~id|text".
        std::string mark = item.kind == MenuItemKind::kCheck ? (item.checked ? "[x]" : "[ ]") : "";
        out.push_back(indent + mark + (item.enabled ? "" : "~") + item.id + "|" + item.text +
                      (item.accel.empty() ? "" : "|" + item.accel));
        break;
      }
    }
  }
}

// Starts the recursive overload with no indent, which puts the top menus flush left and their
// entries two spaces in.
std::vector<std::string> outline(const Menu& bar) {
  std::vector<std::string> out;
  outline(bar.items, "", out);
  return out;
}

// Every action and check item of the bar, by id.
void by_id(const std::vector<MenuItem>& items, std::map<std::string, MenuItem>& out) {
  // Flattens all levels into one map, so a test finds an item by id wherever it sits. If two items
  // had the same id, the one met last would replace the other.
  for (const MenuItem& item : items) {
    if (item.kind == MenuItemKind::kSubmenu) by_id(item.items, out);
    // Entries without an id, such as separators, are left out; tests reach those by position
    // instead.
    if (!item.id.empty()) out[item.id] = item;
  }
}

// Gives each test its own app and state map. Tests here build the bar directly from the map, so
// apart from the installation test none of them needs the app to be set up.
struct Bar : ::testing::Test {
  fake::TestApp t;
  // Merges the given keys into the map: keys not named keep their value, and a null is stored as a
  // null and does not remove the key.
  void set(const Json& keys) {
    t.state.shared_state.with([&](Json& map) {
      for (const auto& [key, value] : keys.items()) map[key] = value;
    });
  }
  // The language is read from the map at each call, so a "lang" set just before shows in this bar.
  Menu build() { return build_menu_bar(t.app, current_lang(t.app)); }
  std::map<std::string, MenuItem> items() {
    std::map<std::string, MenuItem> out;
    by_id(build().items, out);
    return out;
  }
};

// Pins the whole bar as it is without any user setting: French texts, page actions disabled
// because no page has reported any, light theme, side menu and detail pane checked.
TEST_F(Bar, FrenchBarAtFirstStart) {
  const std::vector<std::string> expected = {
      "Orvane:",
      "  *À propos de Orvane",
      "  -",
      "  prefs|Réglages…|CmdOrCtrl+,",
      "  -",
      "  *Quitter Orvane|CmdOrCtrl+Q",
      "Fichier:",
      "  ~act:new|Nouveau|CmdOrCtrl+N",
      "  ~act:import|Importer…",
      "  ~act:export|Exporter|CmdOrCtrl+E",
      "  -",
      "  win|Nouvelle fenêtre|CmdOrCtrl+Shift+N",
      "  -",
      "  print|Imprimer…|CmdOrCtrl+P",
      "  -",
      "  *Fermer la fenêtre|CmdOrCtrl+W",
      "Édition:",
      "  *Annuler|CmdOrCtrl+Z|focus",
      "  *Rétablir|CmdOrCtrl+Shift+Z|focus",
      "  -",
      "  *Couper|CmdOrCtrl+X|focus",
      "  *Copier|CmdOrCtrl+C|focus",
      "  *Coller|CmdOrCtrl+V|focus",
      "  *Tout sélectionner|CmdOrCtrl+A|focus",
      "  -",
      "  find|Rechercher dans la page…|CmdOrCtrl+F",
      "  find_next|Occurrence suivante|CmdOrCtrl+G",
      "  find_prev|Occurrence précédente|CmdOrCtrl+Shift+G",
      "Affichage:",
      "  reload|Recharger la page|CmdOrCtrl+R",
      "  -",
      "  [x]side|Menu latéral|Ctrl+Cmd+S",
      "  Thème:",
      "    [x]theme:light|Clair",
      "    [ ]theme:dark|Sombre",
      "    [ ]theme:system|Auto (thème de l’appareil)",
      "  -",
      "  [x]pane_mode|Volet de détail",
      "  [ ]dense|Affichage compact",
      "  -",
      "  zoom_in|Zoom avant|CmdOrCtrl+=",
      "  zoom_out|Zoom arrière|CmdOrCtrl+-",
      "  zoom_reset|Taille réelle|CmdOrCtrl+0",
      "  -",
      "  *Plein écran|F11",
      "Aller:",
      "  back|Précédent|CmdOrCtrl+BracketLeft",
      "  forward|Suivant|CmdOrCtrl+BracketRight",
      "  -",
      "  palette|Rechercher…|CmdOrCtrl+K",
      "  recents|Récents et favoris…",
      "  fav|Ajouter ou retirer des favoris|CmdOrCtrl+D",
      "  -",
      "  home|Accueil|CmdOrCtrl+1",
      "  vex|Orvane VEX|CmdOrCtrl+2",
      "  lun|Orvane Lun|CmdOrCtrl+3",
      "  tors|Orvane TORS|CmdOrCtrl+4",
      "  -",
      "  account|Mon compte",
      "  notifs|Notifications",
      "Fenêtre:",
      "  *Réduire",
      "  *Zoom",
      "Aide:",
      "  help|Centre d'aide Orvane",
      "  mail|Écrire au support",
      "  keys|Raccourcis clavier|CmdOrCtrl+Slash",
      "  -",
      "  update|Rechercher les mises à jour…",
  };
  // What set-up leaves in the state map before the bar is built.
  set({{"v", OV_PROJECT_VERSION}, {"os", "linux"}});
  // The whole list is compared at once, so an added, lost or moved entry or separator fails here,
  // as does a changed key.
  EXPECT_EQ(outline(build()), expected);
}

// Only the exact codes "en" and "pt" leave French. Another case ("EN"), a regional form ("en-GB"),
// an empty text, a number and a null all give the French bar.
TEST_F(Bar, TextsOfEachLanguage) {
  // Menu titles, then a text of each kind: item, page action default, check, theme, predefined.
  struct Case {
    Json lang;
    std::vector<std::string> texts;
  };
  const std::vector<std::string> fr = {"Orvane", "Fichier", "Édition", "Affichage",
                                       "Aller",  "Fenêtre", "Aide"};
  const std::vector<std::string> en = {"Orvane", "File", "Edit", "View", "Go", "Window", "Help"};
  const std::vector<std::string> pt = {"Orvane", "Ficheiro", "Editar", "Ver",
                                       "Ir",     "Janela",   "Ajuda"};
  const Case cases[] = {
      {"en", en},    {"pt", pt}, {"fr", fr}, {"EN", fr},
      {"en-GB", fr}, {"", fr},   {3, fr},    {nullptr, fr},
  };
  // The cases share one map, and each overwrites the "lang" of the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.dump());
    set({{"lang", c.lang}});
    const Menu bar = build();
    std::vector<std::string> titles;
    for (const MenuItem& menu : bar.items) titles.push_back(menu.text);
    EXPECT_EQ(titles, c.texts);
  }

  // One item and its text in the three languages; the table covers the items that have an id,
  // since they are looked up by it.
  struct Row {
    const char* id;
    const char* fr;
    const char* en;
    const char* pt;
  };
  const Row rows[] = {
      {"prefs", "Réglages…", "Settings…", "Definições…"},
      {"act:new", "Nouveau", "New", "Novo"},
      {"act:import", "Importer…", "Import…", "Importar…"},
      {"act:export", "Exporter", "Export", "Exportar"},
      {"win", "Nouvelle fenêtre", "New Window", "Nova janela"},
      {"print", "Imprimer…", "Print…", "Imprimir…"},
      {"find", "Rechercher dans la page…", "Find in Page…", "Procurar na página…"},
      {"find_next", "Occurrence suivante", "Find Next", "Ocorrência seguinte"},
      {"find_prev", "Occurrence précédente", "Find Previous", "Ocorrência anterior"},
      {"reload", "Recharger la page", "Reload Page", "Recarregar a página"},
      {"side", "Menu latéral", "Sidebar", "Menu lateral"},
      {"pane_mode", "Volet de détail", "Detail pane", "Painel de detalhe"},
      {"dense", "Affichage compact", "Compact view", "Vista compacta"},
      {"zoom_in", "Zoom avant", "Zoom In", "Ampliar"},
      {"zoom_out", "Zoom arrière", "Zoom Out", "Reduzir"},
      {"zoom_reset", "Taille réelle", "Actual Size", "Tamanho real"},
      {"theme:light", "Clair", "Light", "Claro"},
      {"theme:dark", "Sombre", "Dark", "Escuro"},
      {"theme:system", "Auto (thème de l’appareil)", "Auto (device theme)",
       "Auto (tema do dispositivo)"},
      {"back", "Précédent", "Back", "Anterior"},
      {"forward", "Suivant", "Forward", "Seguinte"},
      {"palette", "Rechercher…", "Search…", "Pesquisar…"},
      {"recents", "Récents et favoris…", "Recent and favourites…", "Recentes e favoritos…"},
      {"fav", "Ajouter ou retirer des favoris", "Add or remove favourite",
       "Adicionar ou remover dos favoritos"},
      {"home", "Accueil", "Home", "Início"},
      {"vex", "Orvane VEX", "Orvane VEX", "Orvane VEX"},
      {"account", "Mon compte", "My account", "A minha conta"},
      {"notifs", "Notifications", "Notifications", "Notificações"},
      {"help", "Centre d'aide Orvane", "Orvane help center", "Centro de ajuda Orvane"},
      {"mail", "Écrire au support", "Contact support", "Contactar o suporte"},
      {"keys", "Raccourcis clavier", "Keyboard shortcuts", "Atalhos de teclado"},
      {"update", "Rechercher les mises à jour…", "Check for updates…", "Procurar atualizações…"},
  };
  for (const char* lang : {"fr", "en", "pt"}) {
    set({{"lang", lang}});
    // One build serves all rows of a language. Looking up an id the bar lacks yields an empty
    // item, so a missing entry shows as a text mismatch.
    auto all = items();
    for (const Row& row : rows) {
      // Picks the column for the language under test, so a single table serves the three rounds.
      const std::string expected = pick_text(lang, row.fr, row.en, row.pt).data();
      EXPECT_EQ(all[row.id].text, expected) << lang << " " << row.id;
    }
  }
  set({{"lang", "en"}});
  const Menu bar = build();
  // The predefined items have no id and are found by position: menu 0 is the app's own menu and
  // its first entry is the About item.
  EXPECT_EQ(bar.items[0].items[0].text, "About Orvane");
  // Menu 3 is View, counted from 0 after the app's menu, File and Edit; full screen is its last
  // entry.
  EXPECT_EQ(bar.items[3].items.back().text, "Enter Full Screen");
  set({{"lang", "pt"}});
  // Separators count as entries: undo 0, redo 1, separator 2, cut 3, copy 4, paste 5, select all
  // 6.
  EXPECT_EQ(build().items[2].items[6].text, "Selecionar tudo");
}

// An action is enabled, under the page's own label, only when the page gave a text that is not
// empty. Otherwise it keeps its default label and is disabled. The key stays the same in both
// states.
TEST_F(Bar, PageActionsFollowTheReportedActs) {
  struct Expect {
    std::string text;
    bool enabled;
    std::string accel;
  };
  struct Case {
    Json acts;
    Expect news, import, exports;
  };
  // The import label gets an ellipsis added, "Importer des clients" becoming "Importer des
  // clients…", while the labels for new and export are used as given. A null, an empty text, a
  // number, an absent name and a list in place of the object all count as not reported.
  const Case cases[] = {
      {{{"new", "Nouveau projet"}, {"import", "Importer des clients"}, {"export", nullptr}},
       {"Nouveau projet", true, "CmdOrCtrl+N"},
       {"Importer des clients…", true, ""},
       {"Exporter", false, "CmdOrCtrl+E"}},
      {{{"new", ""}, {"export", "PDF"}},
       {"Nouveau", false, "CmdOrCtrl+N"},
       {"Importer…", false, ""},
       {"PDF", true, "CmdOrCtrl+E"}},
      {nullptr,
       {"Nouveau", false, "CmdOrCtrl+N"},
       {"Importer…", false, ""},
       {"Exporter", false, "CmdOrCtrl+E"}},
      {Json::array({"new"}),
       {"Nouveau", false, "CmdOrCtrl+N"},
       {"Importer…", false, ""},
       {"Exporter", false, "CmdOrCtrl+E"}},
      {{{"new", 3}},
       {"Nouveau", false, "CmdOrCtrl+N"},
       {"Importer…", false, ""},
       {"Exporter", false, "CmdOrCtrl+E"}},
  };
  // Each case replaces "acts" as a whole. That is why import is disabled again in the second case,
  // which does not name it, although the first case had enabled it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acts.dump());
    set({{"acts", c.acts}});
    auto all = items();
    // The pairs refer to the expectations inside the case and copy nothing, so they hold only
    // while that case is being checked.
    const std::pair<const char*, const Expect&> want[] = {
        {"act:new", c.news}, {"act:import", c.import}, {"act:export", c.exports}};
    for (const auto& [id, e] : want) {
      EXPECT_EQ(all[id].text, e.text) << id;
      EXPECT_EQ(all[id].enabled, e.enabled) << id;
      EXPECT_EQ(all[id].accel, e.accel) << id;
    }
  }
  // A page's label is cut for the native surface.
  set({{"acts", {{"new", std::string(5000, 'x')}}}});
  // The label is plain ASCII, so its size in bytes is also its number of characters.
  EXPECT_EQ(items()["act:new"].text.size(), kMaxNativeTextChars);
}

// Only real booleans move the switches: "no", 0 and 1 leave the side menu and the detail pane on
// and the compact view off. A theme given as text wins over the dark flag; a null or a number is
// passed over and the flag decides.
TEST_F(Bar, ChecksFollowTheLookSettings) {
  struct Case {
    Json keys;
    bool side, pane, dense;
    const char* theme;  // the checked theme item, "" for none
  };
  const Case cases[] = {
      {Json::object(), true, true, false, "light"},
      {{{"side", false}, {"paneMode", false}, {"dense", true}}, false, false, true, "light"},
      {{{"side", "no"}, {"paneMode", 0}, {"dense", 1}}, true, true, false, "light"},
      {{{"dark", true}}, true, true, false, "dark"},
      {{{"theme", "system"}, {"dark", true}}, true, true, false, "system"},
      {{{"theme", "sepia"}}, true, true, false, ""},
      {{{"theme", nullptr}}, true, true, false, "light"},
      {{{"theme", 2}, {"dark", true}}, true, true, false, "dark"},
  };
  for (const Case& c : cases) {
    // Each case takes a new app, because keys set by an earlier case would otherwise stay in the
    // map and hide the defaults.
    fake::TestApp fresh;
    fresh.state.shared_state.with([&](Json& map) {
      for (const auto& [key, value] : c.keys.items()) map[key] = value;
    });
    SCOPED_TRACE(c.keys.dump());
    std::map<std::string, MenuItem> all;
    // The language is passed in directly, since these maps hold no "lang" and only the checks
    // matter here.
    by_id(build_menu_bar(fresh.app, "fr").items, all);
    EXPECT_EQ(all["side"].checked, c.side);
    EXPECT_EQ(all["pane_mode"].checked, c.pane);
    EXPECT_EQ(all["dense"].checked, c.dense);
    for (const char* theme : {"light", "dark", "system"}) {
      // All three theme items are compared, which also proves that no second one is checked. For
      // an unknown name such as "sepia" the expected name is empty, matches none of them, and none
      // may be checked.
      EXPECT_EQ(all[std::string("theme:") + theme].checked, std::string_view(theme) == c.theme)
          << theme;
    }
  }
}

// Two items on one key: one of them would never act, or both would.
TEST_F(Bar, NoKeyServesTwoItems) {
  // Maps each key combination to the text of the first item that uses it; later users of the same
  // combination go into the shared list.
  std::map<std::string, std::string> owners;
  std::vector<std::string> shared;
  // A lambda has no name for itself inside its own body, so it receives itself as a second
  // argument to be able to recurse.
  auto add = [&](const std::vector<MenuItem>& items, auto& self) -> void {
    for (const MenuItem& item : items) {
      if (item.kind == MenuItemKind::kSubmenu) self(item.items, self);
      // One menu text can stand for several combinations, as CmdOrCtrl+R does for Ctrl+R and F5
      // outside macOS, and each of them has to be free.
      for (const Accelerator& a : menu_accelerators(item.accel)) {
        // The modifiers are written in a fixed order, so equal combinations always give equal
        // strings.
        const std::string key = std::string(a.ctrl ? "Ctrl+" : "") + (a.super ? "Super+" : "") +
                                (a.alt ? "Alt+" : "") + (a.shift ? "Shift+" : "") + a.key;
        // emplace leaves an existing entry alone, so on a clash the owner is still the first item
        // and the message can name both.
        auto [owner, added] = owners.emplace(key, item.text);
        if (!added) shared.push_back(key + ": " + owner->second + ", " + item.text);
      }
    }
  };
  add(build().items, add);
  // Comparing with an empty list, and not just testing for emptiness, prints the clashing items
  // when this fails.
  EXPECT_EQ(shared, std::vector<std::string>{});
  EXPECT_EQ(owners["F11"], "Plein écran");  // the standard items' keys are among them
}

// A given name passes through unchanged, even one that is no known theme, and the flag counts only
// when there is none.
TEST(ThemeName, GivenTextElseTheDarkFlag) {
  EXPECT_EQ(theme_name_or_default("sepia", true), "sepia");
  EXPECT_EQ(theme_name_or_default(std::nullopt, true), "dark");
  EXPECT_EQ(theme_name_or_default(std::nullopt, false), "light");
}

TEST_F(Bar, InstalledForTheMainWindowBeforeItExistsAndOnEveryLookChange) {
  ASSERT_EQ(setup_app(t.app), std::nullopt);
  // Both searches below run over this one copy of the log, which makes their positions comparable:
  // the smaller one happened first.
  const auto ops = t.platform.ops();
  const auto bar = std::ranges::find(ops, "set_menu_bar main");
  const auto window = std::ranges::find_if(
      ops, [](const std::string& op) { return op.starts_with("create_window"); });
  ASSERT_NE(bar, ops.end());
  EXPECT_LT(bar, window);
  // Set-up installs the bar exactly once; the later counts build on this one.
  ASSERT_EQ(t.platform.menu_bars().size(), 1u);

  // A language change has to replace the installed bar, since its texts were fixed when it was
  // built.
  apply_state_patch(t.app, {{"lang", "en"}});
  ASSERT_EQ(t.platform.menu_bars().size(), 2u);
  EXPECT_EQ(t.platform.menu_bars().back().second.items[1].text, "File");
  // A failed installation changes nothing else and the next change installs again.
  t.platform.fail("set_menu_bar");
  // Changes a setting the bar shows while installing fails; the patch itself must still go
  // through.
  apply_state_patch(t.app, {{"dense", true}});
  t.platform.clear_failures();
  apply_state_patch(t.app, {{"dense", false}});
  // Two bars before, one installation that failed and one that worked make three.
  EXPECT_EQ(t.platform.menu_bars().size(), 3u);
}

// The parser gives one combination or nothing, and never a partly read one.
TEST(Accelerators, ParsesTheMenuTexts) {
  struct Case {
    const char* text;
    bool mac;
    std::optional<Accelerator> want;
  };
  // CmdOrCtrl becomes ctrl, or super on macOS. Letters come out in lower case, signs get a name
  // ("=" gives "Equal"), and named keys pass unchanged. Refused are an empty text, a missing key,
  // a repeated or unknown modifier, two letters as a key, function keys outside F1 to F12 such as
  // F0 and F13, and a letter outside ASCII.
  const Case cases[] = {
      {"CmdOrCtrl+N", false, Accelerator{.ctrl = true, .key = "n"}},
      {"CmdOrCtrl+N", true, Accelerator{.super = true, .key = "n"}},
      {"CmdOrCtrl+Shift+G", false, Accelerator{.ctrl = true, .shift = true, .key = "g"}},
      {"CmdOrCtrl+=", false, Accelerator{.ctrl = true, .key = "Equal"}},
      {"CmdOrCtrl+-", false, Accelerator{.ctrl = true, .key = "Minus"}},
      {"CmdOrCtrl+,", false, Accelerator{.ctrl = true, .key = "Comma"}},
      {"CmdOrCtrl+0", false, Accelerator{.ctrl = true, .key = "0"}},
      {"CmdOrCtrl+Slash", false, Accelerator{.ctrl = true, .key = "Slash"}},
      {"CmdOrCtrl+BracketLeft", false, Accelerator{.ctrl = true, .key = "BracketLeft"}},
      {"Ctrl+Cmd+S", true, Accelerator{.ctrl = true, .super = true, .key = "s"}},
      {"Alt+Left", false, Accelerator{.alt = true, .key = "Left"}},
      {"Shift+F3", false, Accelerator{.shift = true, .key = "F3"}},
      {"F5", false, Accelerator{.key = "F5"}},
      {"", false, std::nullopt},
      {"CmdOrCtrl+", false, std::nullopt},
      {"Ctrl+Ctrl+N", false, std::nullopt},
      {"Hyper+N", false, std::nullopt},
      {"CmdOrCtrl+NN", false, std::nullopt},
      {"CmdOrCtrl+F0", false, std::nullopt},
      {"CmdOrCtrl+F13", false, std::nullopt},
      {"CmdOrCtrl+é", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_accel_text(c.text, c.mac), c.want) << c.text << (c.mac ? " mac" : "");
  }
}

// Outside macOS some menu texts turn into other keys or gain a second one; on macOS they keep the
// keys they name.
TEST(Accelerators, KeysOutsideMacOsAreTheOnesTheShortcutSheetShows) {
  auto keys = [](const char* text, bool mac) {
    std::vector<std::string> out;
    for (const Accelerator& a : menu_accelerators(text, mac)) {
      out.push_back(std::string(a.ctrl ? "Ctrl+" : "") + (a.super ? "Super+" : "") +
                    (a.alt ? "Alt+" : "") + (a.shift ? "Shift+" : "") + a.key);
    }
    return out;
  };
  using V = std::vector<std::string>;
  // The arrow replaces the bracket key here and is not added to it, so the list has one entry.
  EXPECT_EQ(keys("CmdOrCtrl+BracketLeft", false), V{"Alt+Left"});
  EXPECT_EQ(keys("CmdOrCtrl+BracketRight", false), V{"Alt+Right"});
  // The order counts: the combination from the text comes first, then the function key. The extra
  // parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(keys("CmdOrCtrl+R", false), (V{"Ctrl+r", "F5"}));
  EXPECT_EQ(keys("CmdOrCtrl+G", false), (V{"Ctrl+g", "F3"}));
  EXPECT_EQ(keys("CmdOrCtrl+Shift+G", false), (V{"Ctrl+Shift+g", "Shift+F3"}));
  // Without a Cmd key, Ctrl+Cmd turns into Ctrl+Shift.
  EXPECT_EQ(keys("Ctrl+Cmd+S", false), V{"Ctrl+Shift+s"});
  EXPECT_EQ(keys("CmdOrCtrl+D", false), V{"Ctrl+d"});
  EXPECT_EQ(keys("CmdOrCtrl+BracketLeft", true), V{"Super+BracketLeft"});
  EXPECT_EQ(keys("Ctrl+Cmd+S", true), V{"Ctrl+Super+s"});
  // A text that cannot be parsed gives an empty list and no error.
  EXPECT_EQ(keys("Nonsense", false), V{});
}

}  // namespace
}  // namespace orvane
