/*
 * Asks for the right-click menu the way a page does, by sending ov_menu through
 * handle_ipc_command, then reads what the fake platform recorded as popped up. The fixture's
 * menu() simulates the press, sends the command and turns the popup into text lines; with_tail()
 * builds the expected list from a link or row section followed by the page section. Tests prepare
 * the outcome by changing the shared state or the page shown before they ask. One test takes the
 * path back as well, handing item ids to the dispatcher and reading the platform's operation log.
 */
#include <gtest/gtest.h>

#include "core/lists.h"
#include "fake/app_fixture.h"
#include "frame/commands.h"
#include "frame/context_menu.h"
#include "frame/dispatcher.h"
#include "frame/setup.h"
#include "frame/views.h"
#include "portal_urls.h"

namespace orvane {
namespace {

using test::on_host;

// GoogleTest builds a new fixture for each test, so favourites, language, stored link and recorded
// popups do not carry over from one test to the next. Within a test they do.
struct ContextMenu : ::testing::Test {
  fake::TestApp t;
  void SetUp() override { ASSERT_EQ(setup_app(t.app), std::nullopt); }

  // Right click in the view: the popped-up menu as "id|label" lines ("-" for a separator), with
  // each id's binding to the view checked and taken off; nothing when no menu was shown.
  std::optional<std::vector<std::string>> menu(const std::string& label, Json args) {
    // The press has to come before the command, because a menu is only shown for a recent press in
    // the asking view. Popups accumulate in the platform, so a new one is recognised by the
    // growing count.
    t.platform.user_input(label);
    const std::size_t before = t.platform.popups().size();
    Command cmd{"ov_menu", std::move(args), label, "main", ""};
    const Reply reply = handle_ipc_command(t.app, cmd);
    const auto popups = t.platform.popups();
    if (popups.size() == before) return std::nullopt;
    EXPECT_EQ(reply.kind, Reply::Kind::kJson);
    EXPECT_TRUE(reply.json.is_null());
    std::vector<std::string> out;
    // Binding an empty action yields the bare prefix that ties an id to its view. Cutting it off
    // leaves the action, so the expected lists need not repeat the view's label.
    const std::string bound = bind_menu_id(label, "");
    for (const MenuItem& item : popups.back().items) {
      if (item.kind == MenuItemKind::kSeparator) {
        out.push_back("-");
        continue;
      }
      EXPECT_TRUE(item.id.starts_with(bound)) << item.id;
      EXPECT_TRUE(item.enabled);
      out.push_back(item.id.substr(bound.size()) + "|" + item.text);
    }
    return out;
  }
  // A missing link or text is sent as null, while `acts` is sent as an array even when empty.
  static Json args(Json link, std::vector<std::string> acts = {}, Json text = nullptr) {
    return {{"link", std::move(link)}, {"text", std::move(text)}, {"acts", acts}};
  }
  // A failed assertion here only leaves this helper; the calling test goes on with the old page.
  void show_page(const std::string& label, const std::string& url) {
    ASSERT_TRUE(t.platform.navigate(label, url));
  }
  // Replaces the whole list with this one entry. The address under "u" is what the menu compares
  // to choose between adding and removing.
  void add_favourite(const std::string& url) {
    t.state.shared_state.with([&](Json& map) {
      map["favs"] = Json::array({{{"u", url}, {"t", "Fav"}, {"s", "vex"}}});
    });
  }
};

// The page section as "content" shows it in French on the start page, with no address to copy. It
// is also what an unknown language must produce.
const std::vector<std::string> kTail = {"back|Précédent",
                                        "forward|Suivant",
                                        "reload|Recharger la page",
                                        "-",
                                        "fav|Ajouter la page aux favoris",
                                        "print|Imprimer…"};

// `head` is taken by value and extended, so the caller's list stays as it was. An empty head gives
// the tail alone, without a leading separator.
std::vector<std::string> with_tail(std::vector<std::string> head,
                                   const std::vector<std::string>& tail = kTail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The menu takes the pointer and the keyboard: a page gets it for its user's press that asked for
// it, not on its own, nor for a press given anywhere else since.
TEST_F(ContextMenu, OnlyForThePressInThePage) {
  struct Case {
    const char* what;
    std::vector<std::string> presses;  // in order; "" is one outside every view
    std::uint64_t later_ms;
    bool shown;
  };
  // The rows run on one application, so earlier presses are still on record and the latest one
  // decides. In the second row the press outside every view replaces the one that had just opened
  // a menu. The last row waits one millisecond past the window.
  const Case cases[] = {
      {"the right-click", {"content"}, 0, true},
      {"no press in the page", {""}, 0, false},
      {"a press in the palette since", {"content", kPaletteLabel}, 0, false},
      {"a press in our menu since", {"content", ""}, 0, false},
      {"the right-click long ago", {"content"}, kUserInputWindowMs + 1, false},
  };
  for (const Case& c : cases) {
    for (const std::string& label : c.presses) t.platform.user_input(label);
    t.platform.advance(c.later_ms);
    const std::size_t before = t.platform.popups().size();
    // Sent directly instead of through menu(), which would add a press of its own in the view and
    // make the refused rows pass.
    const Reply reply =
        handle_ipc_command(t.app, {"ov_menu", args(nullptr), "content", "main", ""});
    EXPECT_EQ(t.platform.popups().size() > before, c.shown) << c.what;
    EXPECT_EQ(reply.kind == Reply::Kind::kError, !c.shown) << c.what;
  }
}

TEST_F(ContextMenu, RowActionsCappedAtEightAndCut) {
  std::vector<std::string> acts;
  for (int i = 0; i < 10; ++i) acts.push_back("Action " + std::to_string(i));
  // In UTF-8 this is 55 bytes but 50 characters. The label is cut to 40 characters, which here are
  // all plain e, as the expected list below spells out.
  acts[1] = std::string(45, 'e') + "ééééé";  // 50 characters, accents one each
  auto items = menu("content", args(nullptr, acts));
  ASSERT_TRUE(items);
  std::vector<std::string> head;
  // Ten actions go in and eight come out, with ids ctx:0 to ctx:7 giving the position in the
  // page's list.
  for (int i = 0; i < 8; ++i) {
    head.push_back("ctx:" + std::to_string(i) + "|" +
                   (i == 1 ? std::string(40, 'e') : "Action " + std::to_string(i)));
  }
  head.push_back("-");
  EXPECT_EQ(*items, with_tail(head));
  // Without row actions the separator goes too, so the menu starts with the page section.
  EXPECT_EQ(*menu("content", args(nullptr)), kTail);
}

TEST_F(ContextMenu, LinkKinds) {
  const std::string portal = on_host("vex", "/projects/42#notes");
  const std::string http_portal = "http://vex." + test::portal_domain() + "/projects/42";
  // The ids carry the address they act on, except "favlink", which relies on the link stored in
  // the state when the menu was built.
  const std::vector<std::string> portal_items = {
      "url:" + portal + "|Ouvrir le lien",
      "win:" + portal + "|Ouvrir dans une nouvelle fenêtre",
      "favlink|Ajouter le lien aux favoris",
      "ext:" + portal + "|Ouvrir dans le navigateur",
      "copy:" + portal + "|Copier l’adresse du lien",
      "-",
  };
  struct Case {
    std::string link;
    std::vector<std::string> head;
  };
  // An empty head means the link adds nothing at all, not even a separator, while the page section
  // still appears.
  const Case cases[] = {
      {portal, portal_items},
      // Written out as parsed: lower-case scheme and host.
      {"HTTPS://VEX." + test::portal_domain() + "/projects/42#notes", portal_items},
      // Plain HTTP on the portal domain is an outside link: nothing opens it inside.
      {http_portal,
       {"ext:" + http_portal + "|Ouvrir dans le navigateur",
        "copy:" + http_portal + "|Copier l’adresse du lien", "-"}},
      {"https://example.org/a",
       {"ext:https://example.org/a|Ouvrir dans le navigateur",
        "copy:https://example.org/a|Copier l’adresse du lien", "-"}},
      {"mailto:someone@example.org", {}},
      {"javascript:alert(1)", {}},
      {"file:///etc/passwd", {}},
      {"not a link", {}},
      {"https://" + std::string(5000, 'a') + ".org/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(*menu("content", args(c.link)), with_tail(c.head));
  }
}

TEST_F(ContextMenu, PortalLinkIsStoredForItsFavouriteItem) {
  const std::string portal = on_host("vex", "/projects/42");
  // The favourite is saved without a fragment and the link clicked has "#x", yet the item offers
  // removal: the fragment does not count in the comparison. The stored link below keeps it.
  add_favourite(portal);
  auto items = menu("content", args(portal + "#x", {}, "Projet 42"));
  EXPECT_EQ((*items)[2], "favlink|Retirer le lien des favoris");
  ASSERT_TRUE(t.state.context_link.get());
  EXPECT_EQ(t.state.context_link.get()->url, portal + "#x");
  EXPECT_EQ(t.state.context_link.get()->text, "Projet 42");
  // Menus without a portal link leave it as it was.
  menu("content", args("https://example.org/"));
  menu("content", args("mailto:a@example.org"));
  menu("content", args("http://vex." + test::portal_domain() + "/"));
  EXPECT_EQ(t.state.context_link.get()->url, portal + "#x");
}

TEST_F(ContextMenu, PageSection) {
  const std::string page = on_host("vex", "/projects");
  // The start page is not on the portal domain: no page address to copy.
  EXPECT_EQ(*menu("content", args(nullptr)), kTail);

  // The page is shown at "#top", but it still matches the favourite saved without it, and the
  // address offered for copying has lost the fragment as well.
  show_page("content", page + "#top");
  add_favourite(page);
  EXPECT_EQ(*menu("content", args(nullptr)),
            with_tail({}, {"back|Précédent", "forward|Suivant", "reload|Recharger la page", "-",
                           "fav|Retirer la page des favoris",
                           "copy:" + page + "|Copier l’adresse de la page", "print|Imprimer…"}));

  // The first standalone window gets the label "page-1". Its menu has no favourites item, unlike
  // that of "content".
  open_standalone_window(t.app, on_host("lun", "/doc"));
  EXPECT_EQ(*menu("page-1", args(nullptr)),
            with_tail({}, {"back|Précédent", "forward|Suivant", "reload|Recharger la page", "-",
                           "copy:" + on_host("lun", "/doc") + "|Copier l’adresse de la page",
                           "print|Imprimer…"}));
  // The detail pane and the frame pages get no menu.
  EXPECT_EQ(menu("detail", args(nullptr)), std::nullopt);
  // menu() has just recorded a press in this view, so a missing press is not what keeps the menu
  // away.
  EXPECT_EQ(menu("main", args(nullptr)), std::nullopt);
}

TEST_F(ContextMenu, LabelsInTheStateLanguage) {
  struct Case {
    Json lang;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"en",
       {"back|Back", "forward|Forward", "reload|Reload page", "-", "fav|Add page to favourites",
        "print|Print…"}},
      {"pt",
       {"back|Anterior", "forward|Seguinte", "reload|Recarregar a página", "-",
        "fav|Adicionar a página aos favoritos", "print|Imprimir…"}},
      {"EN", kTail},
      {"", kTail},
  };
  for (const Case& c : cases) {
    // The language is read from the state for each menu, so a change shows in the next one without
    // another setup. Codes match by exact case: "EN" falls back to French just as "" does.
    t.state.shared_state.with([&](Json& map) { map["lang"] = c.lang; });
    EXPECT_EQ(*menu("content", args(nullptr)), c.items) << c.lang.dump();
  }
}

TEST_F(ContextMenu, ItemsActOnTheViewThatWasRightClicked) {
  open_standalone_window(t.app, on_host("lun", "/doc"));
  t.platform.set_window_focus("page-1", true);
  menu("page-1", args(nullptr));
  // Copied so that the ids stay at hand while the focus moves and the window closes. Index 2 is
  // the reload item, after back and forward.
  const Menu shown = t.platform.popups().back();
  // The focus goes back to the main window before an item is chosen.
  t.platform.set_window_focus("main", true);
  // Drops what opening and focusing the windows logged, so the exact comparison below sees only
  // the effect of the choice.
  t.platform.clear_ops();
  dispatch_menu_choice(t.app, shown.items[2].id);  // reload
  EXPECT_EQ(t.platform.ops(), std::vector<std::string>{"reload page-1"});

  // Gone meanwhile: nothing, not another view.
  t.platform.close_window("page-1");
  t.platform.clear_ops();
  dispatch_menu_choice(t.app, shown.items[2].id);
  EXPECT_TRUE(t.platform.ops().empty());

  // A page cannot aim at another view through its own targets.
  t.platform.clear_ops();
  // Only dispatch_menu_choice takes the view prefix off. Given to dispatch_action, a bound id is
  // no known action and does nothing, although the "content" view exists.
  dispatch_action(t.app, bind_menu_id("content", "reload"));
  EXPECT_TRUE(t.platform.ops().empty());
}

TEST(FavsContainUrl, ExactAddressOfAnObject) {
  // Only the last entry can match: the first is a bare string, the second has a number for its
  // address and the third has none. Such entries are passed over without an error.
  const Json favs = Json::array(
      {"https://a.example/x", {{"u", 3}}, {{"t", "no address"}}, {{"u", "https://a.example/y"}}});
  EXPECT_TRUE(favs_contain_url(favs, "https://a.example/y"));
  EXPECT_FALSE(favs_contain_url(favs, "https://a.example/x"));
  EXPECT_FALSE(favs_contain_url(favs, "https://a.example/Y"));
  EXPECT_FALSE(favs_contain_url(Json::object(), "https://a.example/y"));
}

}  // namespace
}  // namespace orvane
