/*
 * Sends "ov_notes" reports to handle_notes and checks what they change: the shared map, the badge,
 * the notifications shown and where a tap on one leads. The first unread report only records which
 * ids exist, so tests that expect notifications start with an empty one. Time is the fake
 * platform's and moves only when a test moves it, which matters because notifications per minute
 * are limited. Bad input is expected to change nothing, or to cost only the item it is in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/config.h"
#include "fake/app_fixture.h"
#include "frame/setup.h"
#include "frame/views.h"
#include "portal_urls.h"
#include "services/notes.h"

namespace orvane {
namespace {

using test::home_url;
using test::on_host;

struct Notes : ::testing::Test {
  fake::TestApp t;
  // The handler works on an app that is set up, so a failure here stops the test before its body
  // runs.
  void SetUp() override { ASSERT_EQ(setup_app(t.app), std::nullopt); }

  // Calls the handler directly with a label that names the reporting view. "veille" is the one
  // whose reports count; a test passes another label to see a report ignored.
  Reply notes(Json args, const std::string& label = "veille") {
    return handle_notes(t.app, Command{"ov_notes", std::move(args), label, "main", ""});
  }
  static Json note(const std::string& id, Json text = nullptr, Json url = nullptr) {
    return {{"id", id}, {"text", std::move(text)}, {"url", std::move(url)}};
  }
  // An unread report of the given ids, each with its own title and a vex target.
  Reply unread(std::uint32_t count, const std::vector<std::string>& ids) {
    // The count is passed on as given and need not match the number of ids, which lets a test tell
    // the badge from the items.
    Json items = Json::array();
    for (const auto& id : ids) {
      items.push_back(note(id, {"Note " + id, "Body " + id}, on_host("vex", "/projects/" + id)));
    }
    return notes({{"unread", count}, {"items", items}});
  }
  Json map() { return t.state.shared_state.get(); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    // Titles come in the order shown, so back() is the latest.
    for (const auto& n : t.platform.notifications()) out.push_back(n.title);
    return out;
  }
};

TEST(VersionNumbers, ReadsDottedNumbers) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> numbers;
  };
  // A part that is not a plain number counts as 0, so "1.14.x" gives 1, 14, 0. White space is
  // trimmed around the whole text but not inside it: "1. 2" gives 1, 0. A leading plus is accepted
  // and a minus is not. The largest 64-bit value is kept; one more does not fit and gives 0.
  const Case cases[] = {
      {"1.14.2", {1, 14, 2}},
      {" 1.14.2\n", {1, 14, 2}},
      {"", {0}},
      {"1.14.x", {1, 14, 0}},
      {"+2.+0", {2, 0}},
      {"1..3", {1, 0, 3}},
      {"-1.2", {0, 2}},
      {"1. 2", {1, 0}},
      {"18446744073709551616", {0}},
      {"18446744073709551615", {18446744073709551615ULL}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_numbers(c.text), c.numbers) << c.text;
}

TEST_F(Notes, VersionReportSetsUpdateOnlyForALaterShortVersion) {
  // Texts around the running version, whichever it is.
  const SemVer v = t.ctx.semver;
  // Joins numbers with dots, so the cases follow whatever version is running.
  auto dotted = [](std::initializer_list<std::uint64_t> numbers) {
    std::string text;
    for (std::uint64_t n : numbers) text += (text.empty() ? "" : ".") + std::to_string(n);
    return text;
  };
  const std::string running(kVersion);
  const std::string next = dotted({v.major, v.minor, v.patch + 1});
  const std::string major_minor = dotted({v.major, v.minor});
  // One less in the last number that is not 0.
  std::array<std::uint64_t, 3> lower = {v.major, v.minor, v.patch};
  // Searches from the last number back, so 1.15.0 gives 1.14.0 as a lower version. For 0.0.0 there
  // is nothing to lower and the text equals the running version, which must be refused as well.
  if (auto it = std::ranges::find_if(lower.rbegin(), lower.rend(), [](auto n) { return n > 0; });
      it != lower.rend()) {
    --*it;
  }
  // The name, a dot and the zeros add up to kMaxVersionBytes - 1 bytes, the longest text accepted.
  // One more "0" reaches the limit and is refused. The added part also makes the version later
  // than the running one.
  const std::string longest = next + "." + std::string(kMaxVersionBytes - 2 - next.size(), '0');
  struct Case {
    std::string reported;
    Json expected;
  };
  // The number lists are compared in order and a longer list wins over an equal start, so the
  // running version with ".0" added counts as later and the one cut to two numbers does not. White
  // space around the running version makes no difference.
  const Case cases[] = {
      {next, next},
      {dotted({v.major, v.minor + 1}), dotted({v.major, v.minor + 1})},
      {dotted({v.major + 1}), dotted({v.major + 1})},
      {running + ".0", running + ".0"},
      {running, nullptr},
      {" " + running + " ", nullptr},
      {dotted({lower[0], lower[1], lower[2]}), nullptr},
      {major_minor, nullptr},
      {major_minor + ".x", nullptr},
      {longest + "0", nullptr},  // kMaxVersionBytes
      {longest, longest},
  };
  for (const auto& c : cases) {
    // A leftover value shows that a refused version clears the entry to null and does not merely
    // leave it alone.
    t.state.shared_state.with([](Json& m) { m["update"] = "stale"; });
    EXPECT_EQ(notes({{"update", c.reported}}).kind, Reply::Kind::kJson);
    EXPECT_EQ(map()["update"], c.expected) << c.reported;
  }
}

TEST_F(Notes, BadArgumentsAnswerAnErrorAndApplyNothing) {
  const Json good_items = Json::array({note("a")});
  // 4294967296 is one more than 32 bits hold. In the case with "update" and "index", the update
  // alone would be valid, but the bad index must keep it from being applied: a report counts whole
  // or not at all.
  const Json cases[] = {
      {{"unread", -1}, {"items", good_items}},
      {{"unread", 2.5}, {"items", good_items}},
      {{"unread", 4294967296ULL}, {"items", good_items}},
      {{"unread", "3"}, {"items", good_items}},
      {{"unread", 1}, {"items", "a"}},
      {{"unread", 1}, {"items", good_items}, {"update", "9.0"}, {"index", "x"}},
      {{"update", 9}},
  };
  for (const auto& args : cases) {
    const Json before = map();
    Reply reply = notes(args);
    EXPECT_EQ(reply.kind, Reply::Kind::kError) << args;
    EXPECT_EQ(map(), before) << args;
    // No ids are recorded, so the next good report is still the first one and stays silent.
    EXPECT_FALSE(t.state.seen_note_ids.get().has_value()) << args;
    EXPECT_EQ(t.state.last_notes_ms.get(), 0u) << args;
  }
  EXPECT_TRUE(t.platform.notifications().empty());
  EXPECT_FALSE(t.platform.badge());
}

TEST_F(Notes, AMalformedItemIsDroppedAndTheRestOfTheReportCounts) {
  unread(0, {});
  const Json malformed[] = {
      Json::object(),      Json::array({"a", nullptr}), note("b", "one text"), {{"id", 7}}, "c",
      note("d", {"T", 1}), note("e", {"T", "B"}, 5),
  };
  Json items = Json::array();
  // A good item follows each bad one, so a decoder that stopped at the first fault would show too
  // few. The seven pairs make 14 items, within the twenty looked at, and the ids differ because
  // the list has grown each time.
  for (const Json& item : malformed) {
    items.push_back(item);
    items.push_back(note("good-" + std::to_string(items.size()), {"T", "B"}));
  }
  EXPECT_EQ(notes({{"unread", 9}, {"items", items}}).kind, Reply::Kind::kJson);
  EXPECT_EQ(t.platform.notifications().size(), std::size(malformed));
  EXPECT_EQ(t.platform.badge(), 9u);
  EXPECT_EQ(map()["unread"], 9);
}

TEST_F(Notes, HalfASurrogatePairCostsOnlyItsCharacter) {
  unread(0, {});
  // What a page's JSON.stringify writes for strings holding half a pair, as the relay posts it.
  const std::string args =
      R"({"unread":2,"items":[{"id":"x","text":["\ud800 a","\udc00"]},{"id":"y","text":["\ud83d\ude00","\\ud800"]}]})";
  // The arguments are JSON text inside JSON text, so the escapes have to survive the outer
  // decoding and are resolved only when the inner text is read.
  const std::string text = to_compact(Json::array({"ov_notes", args, home_url()}));
  start_watch_view(t.app);
  // The view is on the portal's home page before it makes the call.
  t.platform.navigate("veille", home_url());
  EXPECT_EQ(t.platform.send_call("veille", text), "jnull");
  EXPECT_EQ(map()["unread"], 2);
  auto shown = t.platform.notifications();
  ASSERT_EQ(shown.size(), 2u);
  // A half without its partner becomes the replacement character and the rest of the text stays.
  // The whole pair in the second note joins into one character, and its escaped backslash remains
  // plain text.
  EXPECT_EQ(shown[0].title, "\uFFFD a");
  EXPECT_EQ(shown[0].body, "\uFFFD");
  EXPECT_EQ(shown[1].title, "\U0001F600");
  EXPECT_EQ(shown[1].body, "\\ud800");
}

TEST_F(Notes, NotesDecodeFromObjectsAndThreeElementLists) {
  std::string error;
  // A list is read by position: id, text, address.
  auto a = decode_note(Json::array({"x", {"T", "B"}, on_host("vex")}), error);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "x");
  EXPECT_EQ(a->text, (std::vector<std::string>{"T", "B"}));
  // In an object, fields that are absent stay empty and unknown ones are passed over.
  auto b = decode_note({{"id", "y"}, {"extra", 1}}, error);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->text);
  EXPECT_FALSE(b->url);
  // A list must have exactly three elements; with two or four it is refused, even when the missing
  // or extra one would be null.
  EXPECT_FALSE(decode_note(Json::array({"x", nullptr}), error));
  EXPECT_NE(error.find("struct Note with 3 elements"), std::string::npos);
  EXPECT_FALSE(decode_note(Json::array({"x", nullptr, nullptr, nullptr}), error));
  EXPECT_FALSE(decode_note(3, error));
  EXPECT_NE(error.find("struct Note"), std::string::npos);
}

TEST_F(Notes, FirstReportIsSilentAndLaterOnesShowOnlyNewIds) {
  t.platform.set_now(1'800'000'000'000);
  // Three unread notes set the badge and the count but show nothing, because no earlier report
  // exists to compare them with.
  unread(3, {"a", "b", "c"});
  EXPECT_TRUE(t.platform.notifications().empty());
  EXPECT_EQ(t.platform.badge(), 3u);
  EXPECT_EQ(map()["unread"], 3);
  EXPECT_EQ(t.state.last_notes_ms.get(), 1'800'000'000'000u);

  // The new id comes first and the known ones follow; only "d" may be shown, and it gets number 1.
  unread(4, {"d", "a", "b", "c"});
  auto shown = t.platform.notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, 1);
  EXPECT_EQ(shown[0].title, "Note d");
  EXPECT_EQ(shown[0].body, "Body d");
  EXPECT_EQ(t.platform.badge(), 4u);

  // Seen ids stay seen, even after they left the unread list.
  unread(1, {"a"});
  unread(0, {});
  EXPECT_EQ(t.platform.notifications().size(), 1u);
  // A count of 0 takes the badge away, whereas the map keeps the number 0.
  EXPECT_EQ(t.platform.badge(), std::nullopt);
  EXPECT_EQ(map()["unread"], 0);
}

TEST_F(Notes, AnIdRepeatedInOneReportShowsOnce) {
  // Records the silent first report, so that "x" below counts as new.
  unread(0, {});
  unread(3, {"x", "x", "x"});
  EXPECT_EQ(titles(), std::vector<std::string>{"Note x"});
}

TEST_F(Notes, OnlyTheFirstTwentyItemsOfAReportAreLookedAt) {
  unread(0, {});
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) ids.push_back("n" + std::to_string(i));
  unread(30, ids);
  // The badge follows the reported count even though only the first twenty items are read.
  EXPECT_EQ(t.platform.badge(), 30u);
  // The minute's share of notifications showed n0 to n9; n10 to n19 were seen meanwhile, and
  // n20 on were not looked at.
  t.platform.advance(kNotificationWindowMs);
  // The limit is free again, but these twenty ids were all recorded in the first report, so
  // nothing is added.
  unread(30, ids);
  ASSERT_EQ(titles().size(), kMaxNotificationsPerMinute);
  EXPECT_EQ(titles().back(), "Note n9");
  // Sends the last ten ids at the front of a report, where they are looked at. They were never
  // recorded and therefore still count as new.
  unread(10, std::vector<std::string>(ids.begin() + 20, ids.end()));
  ASSERT_EQ(titles().size(), 2 * kMaxNotificationsPerMinute);
  EXPECT_EQ(titles()[kMaxNotificationsPerMinute], "Note n20");
}

TEST_F(Notes, TitleBodyAndTargetOfEachNotification) {
  t.state.shared_state.with([](Json& m) { m["lang"] = "en"; });
  unread(0, {});
  const std::string long_text(5000, 'w');
  const std::string root = portal_root_url();
  struct Case {
    Json note;
    std::string title, body, target;
  };
  // Fewer than two texts give the default title and body, and a third text is ignored. An address
  // on another host, one that is no URL, plain http and a script address all fall back to the
  // portal root. Title and body are each cut to 200 characters.
  const Case cases[] = {
      {note("1", {"only"}), "Orvane", "New notification", root},
      {note("2", {"T", "B", "C"}, on_host("lun", "/x")), "T", "B", on_host("lun", "/x")},
      {note("3", {"T", "B"}, "https://evil.example/x"), "T", "B", root},
      {note("4", {"T", "B"}, "not a url"), "T", "B", root},
      {note("5", {"T", "B"}, "http://vex." + test::portal_domain() + "/p"), "T", "B", root},
      {note("6", {"T", "B"}, "javascript:alert(1)"), "T", "B", root},
      {note("7", {long_text, long_text}), std::string(200, 'w'), std::string(200, 'w'), root},
      {note("8"), "Orvane", "New notification", root},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    unread(1, {});
    notes({{"unread", 1}, {"items", Json::array({c.note})}});
    auto shown = t.platform.notifications();
    // The number must grow by one per case. The eight cases stay within one minute's limit, so the
    // clock need not move.
    ASSERT_EQ(shown.size(), i + 1);
    EXPECT_EQ(shown.back().title, c.title) << c.note;
    EXPECT_EQ(shown.back().body, c.body) << c.note;
    // The target cannot be seen in the notification, so the test taps it and reads where the
    // content view went.
    t.platform.notification_action({"tap", shown.back().id});
    EXPECT_EQ(t.platform.view("content")->url, c.target) << c.note;
  }
}

TEST_F(Notes, ReportsOfOtherViewsAndHalfReportsChangeNothing) {
  const Json items = Json::array({note("a")});
  // The answer is the normal one and no error, but even the update in the report is not taken
  // over.
  EXPECT_EQ(notes({{"unread", 1}, {"items", items}, {"update", "9"}}, "content").kind,
            Reply::Kind::kJson);
  EXPECT_FALSE(map().contains("update"));
  EXPECT_FALSE(t.state.seen_note_ids.get());

  // A count without items or items without a count are not an unread report. The update that came
  // with the count is still applied.
  notes({{"unread", 1}, {"update", "9"}});
  notes({{"items", items}});
  EXPECT_FALSE(t.state.seen_note_ids.get());
  EXPECT_FALSE(map().contains("unread"));
  EXPECT_EQ(map()["update"], "9");
}

TEST_F(Notes, IndexKeepsValidPortalEntriesUpToAThousandAndSkipsTheUnreadReport) {
  Json index = Json::array();
  // The first entry is good, with an extra field. The next five each fail in one way: foreign
  // host, plain http, no address, a title that is a number, and no object at all.
  index.push_back({{"t", "A"}, {"s", "vex"}, {"u", on_host("vex", "/p/1")}, {"x", 1}});
  index.push_back({{"t", "B"}, {"s", "vex"}, {"u", "https://evil.example/p"}});
  index.push_back({{"t", "C"}, {"s", "vex"}, {"u", "http://vex." + test::portal_domain()}});
  index.push_back({{"t", "D"}, {"s", "vex"}});
  index.push_back({{"t", 1}, {"s", "vex"}, {"u", on_host("vex")}});
  index.push_back("text");
  for (int i = 0; i < 1500; ++i) {
    index.push_back({{"t", std::to_string(i)}, {"s", "lun"}, {"u", on_host("lun", "/p")}});
  }
  notes({{"index", index}, {"unread", 2}, {"items", Json::array({note("a")})}});
  const Json data = map()["data"];
  ASSERT_EQ(data.size(), 1000u);
  EXPECT_EQ(data[0], index[0]);
  EXPECT_EQ(data[1]["t"], "0");
  // One kept entry and the numbers "0" to "998" make the thousand.
  EXPECT_EQ(data[999]["t"], "998");
  // The same report held a complete unread part, and it was passed over because an index was
  // present.
  EXPECT_FALSE(t.state.seen_note_ids.get());
  EXPECT_FALSE(map().contains("unread"));
}

TEST_F(Notes, IndexEntriesAreBoundedButKeepTheirAddress) {
  Json entry = {{"t", std::string(900, 't')}, {"s", "vex"}, {"u", on_host("vex", "/p")}};
  Json many = Json::object();
  // The names run from "a1000" to "a1199" and sort before "s", "t" and "u". A bound that simply
  // kept the first fields would therefore lose the address.
  for (int i = 0; i < 200; ++i) many["a" + std::to_string(1000 + i)] = i;
  entry.update(many);
  notes({{"index", Json::array({entry})}});
  const Json kept = map()["data"][0];
  EXPECT_EQ(kept["t"].get<std::string>().size(), 500u);
  EXPECT_EQ(kept["s"], "vex");
  EXPECT_EQ(kept["u"], on_host("vex", "/p"));
  EXPECT_LT(kept.size(), 100u);
}

TEST_F(Notes, ATapOpensTheTargetInTheActiveViewAndFocusesTheWindow) {
  unread(0, {});
  unread(1, {"a"});
  // Empties the log so that the next check sees only what the action causes.
  t.platform.clear_ops();
  t.platform.notification_action({"other", 1});
  EXPECT_TRUE(t.platform.ops().empty());

  t.platform.notification_action({"tap", 1});
  EXPECT_EQ(t.platform.view("content")->url, on_host("vex", "/projects/a"));
  EXPECT_TRUE(t.platform.window("main")->focused);
  // The target stays for later taps.
  t.platform.navigate("content", home_url());
  t.platform.notification_action({"tap", 1});
  EXPECT_EQ(t.platform.view("content")->url, on_host("vex", "/projects/a"));

  // An unknown number still brings the window forward, and navigates nothing.
  t.platform.clear_ops();
  t.platform.notification_action({"tap", 99});
  t.platform.notification_action({"tap", std::nullopt});
  for (const auto& op : t.platform.ops()) EXPECT_FALSE(op.starts_with("navigate")) << op;
  EXPECT_EQ(t.platform.view("content")->url, on_host("vex", "/projects/a"));
}

TEST_F(Notes, NotificationAndBadgeFailuresAreIgnored) {
  t.platform.fail("show_notification");
  t.platform.fail("set_badge_count");
  unread(0, {});
  EXPECT_EQ(notes({{"unread", 1}, {"items", Json::array({note("a")})}}).kind, Reply::Kind::kJson);
  EXPECT_EQ(map()["unread"], 1);
  t.platform.clear_failures();
  // The notification with number 1 was never shown, so it has no target and the view stays on the
  // portal root.
  t.platform.notification_action({"tap", 1});
  EXPECT_EQ(t.platform.view("content")->url, portal_root_url());
}

TEST_F(Notes, NotificationsPerMinuteAreBoundedWhileTheCountFollowsEveryReport) {
  unread(0, {});
  int next = 0;
  // The counter runs on across calls, so every report holds twenty ids not seen before and only
  // the limit can hold notifications back.
  auto fresh_report = [&](std::uint32_t count) {
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) ids.push_back("n" + std::to_string(next++));
    unread(count, ids);
  };
  // Fifty reports 100 ms apart take five seconds. The first one uses up the minute's share, while
  // the badge and the count must still follow each report.
  for (std::uint32_t r = 1; r <= 50; ++r) {
    fresh_report(r);
    EXPECT_EQ(t.platform.badge(), r);
    EXPECT_EQ(map()["unread"], r);
    t.platform.advance(100);
  }
  EXPECT_EQ(t.platform.notifications().size(), kMaxNotificationsPerMinute);
  EXPECT_EQ(titles().back(), "Note n" + std::to_string(kMaxNotificationsPerMinute - 1));

  // The minute is counted from each notification shown: the next ones wait for its end.
  t.platform.advance(kNotificationWindowMs - 50 * 100);
  fresh_report(51);
  EXPECT_EQ(t.platform.notifications().size(), 2 * kMaxNotificationsPerMinute);
  // A clock set back does not hold notifications back for the time it went back.
  t.platform.set_now(1'000'000'000'000);
  fresh_report(52);
  EXPECT_EQ(t.platform.notifications().size(), 3 * kMaxNotificationsPerMinute);
}

TEST_F(Notes, RememberedIdsAndTapTargetsAreBoundedOldestFirst) {
  // A page that is no note's target, so a tap that opens nothing can be told from one that does.
  t.platform.navigate("content", home_url());
  unread(0, {"old", "kept"});
  // Many new ids over hours, "kept" in every report; the rate bound shows some of them.
  int next = 0;
  // Runs until more new ids have passed than are remembered, which pushes "old" out, and until
  // more notifications were shown than have their targets kept.
  while (next < static_cast<int>(kMaxSeenNoteIds + kNotificationsKept * 2)) {
    // Each report names "kept" first, which renews it; with 19 new ids it fills the twenty items
    // looked at.
    std::vector<std::string> ids = {"kept"};
    for (int i = 0; i < 19; ++i) ids.push_back("n" + std::to_string(next++));
    unread(20, ids);
    // Opens a new share of notifications for the next report.
    t.platform.advance(kNotificationWindowMs);
  }
  const auto shown = t.platform.notifications();
  ASSERT_GT(shown.size(), kNotificationsKept);
  for (const auto& n : shown) EXPECT_NE(n.title, "Note kept");

  // Forgotten, "old" is new again; "kept" never left.
  unread(2, {"old", "kept"});
  EXPECT_EQ(titles().back(), "Note old");
  EXPECT_EQ(t.platform.notifications().size(), shown.size() + 1);

  // The targets of the latest notifications stay; older ones open nothing.
  const auto latest = t.platform.notifications();
  // Position of the oldest notification that still has its target: with 50 shown and 20 kept it
  // would be 30, and number 29 would open nothing.
  const std::size_t oldest_kept = latest.size() - kNotificationsKept;
  t.platform.notification_action({"tap", latest[oldest_kept - 1].id});
  EXPECT_EQ(t.platform.view("content")->url, home_url());
  t.platform.notification_action({"tap", latest[oldest_kept].id});
  // Cutting the five characters "Note " from the title leaves the id, from which the expected
  // address is built.
  EXPECT_EQ(t.platform.view("content")->url,
            on_host("vex", "/projects/" + latest[oldest_kept].title.substr(5)));
}

}  // namespace
}  // namespace orvane
