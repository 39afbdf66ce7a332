// The command bridge as a page meets it: call texts in, reply texts out, through the same code
// every backend hands its messages to.
#include <gtest/gtest.h>

#include "fake/app_fixture.h"
#include "frame/bridge.h"
#include "frame/setup.h"
#include "portal_urls.h"

namespace orvane {
namespace {

using test::on_host;

// Each test starts from an app that is set up, with the content view on vex_page and an empty
// operation log, so ops() shows only what the test's own calls caused.
struct BridgeTest : ::testing::Test {
  fake::TestApp t;
  const std::string vex_page = on_host("vex", "/projects");

  void SetUp() override {
    ASSERT_EQ(setup_app(t.app), std::nullopt);
    ASSERT_TRUE(t.platform.navigate("content", vex_page));
    t.platform.clear_ops();
  }
  std::string send(const std::string& label, const std::string& name, const Json& args) {
    return t.platform.send_command(label, name, args).value_or("(no bridge)");
  }
  // Takes the message text as it is, for malformed calls that a name and JSON arguments could not
  // express.
  std::string call(const std::string& label, const std::string& text) {
    return t.platform.send_call(label, text).value_or("(no bridge)");
  }
  Json map() { return t.state.shared_state.get(); }
};

TEST_F(BridgeTest, RepliesAreTextsTheShimDecodes) {
  const std::string hello = send("main", "ov_hello", Json::object());
  // The first letter gives the kind of reply: j for JSON, b for base64 bytes, e for an error. An
  // empty reply must stop here, since substr(1) on it would throw.
  ASSERT_EQ(hello.substr(0, 1), "j");
  EXPECT_EQ(parse_json(hello.substr(1)), map());
  EXPECT_EQ(send("content", "ov_state", {{"s", Json::object()}}), "jnull");
  EXPECT_EQ(send("main", "ov_go", Json::object()), "einvalid argument `to`: missing");

  // The length is passed because the text starts with a zero byte, where a plain C string would
  // end. 00 FF FE give AP/+ and the lone 80 gives gA==.
  t.state.picked_file.set(PickedFile{"content", std::string("\x00\xff\xfe\x80", 4)});
  EXPECT_EQ(send("content", "ov_picked", Json::object()), "bAP/+gA==");
  EXPECT_EQ(send("content", "ov_picked", Json::object()), "jnull");
  t.state.picked_file.set(PickedFile{"content", ""});
  // An empty file is still a file: b with nothing after it, unlike the jnull of no file.
  EXPECT_EQ(send("content", "ov_picked", Json::object()), "b");

  struct Case {
    Reply reply;
    std::string text;
  };
  // One to four bytes go through each base64 padding: two signs, one, none, then two again.
  const Case cases[] = {
      {Reply::data("f"), "bZg=="},           {Reply::data("fo"), "bZm8="},
      {Reply::data("foo"), "bZm9v"},         {Reply::data("foob"), "bZm9vYg=="},
      {Reply::of({{"a", 1}}), "j{\"a\":1}"}, {Reply::null(), "jnull"},
      {Reply::fail("boom"), "eboom"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_reply(c.reply), c.text);
}

TEST_F(BridgeTest, CallsAreCheckedBeforeTheHandlerRuns) {
  const Json before = map();
  const std::string deep_call = std::string(60000, '[') + std::string(60000, ']');
  // Arguments travel as JSON text inside a JSON string, hence the escaped quotes. The title x
  // would show in the map if a refused call got through; the accepted call at the end does set it.
  const std::string args = R"("{\"s\":{\"title\":\"x\"}}")";
  struct Case {
    std::string text;
    std::string reply;
  };
  const Case cases[] = {
      {"", "ebad message"},
      {"not json", "ebad message"},
      {"{}", "ebad message"},
      {R"(["ov_state"])", "ebad message"},
      {R"([1,"{}",")" + vex_page + "\"]", "ebad message"},
      {R"(["ov_state","{}",5])", "ebad message"},
      {deep_call, "ebad message"},
      // The sender must be on the page the view shows now: scheme, host and port.
      {R"(["ov_state",)" + args + R"(,"https://outside.test/"])",
       "ecommand ov_state is not allowed here"},
      {R"(["ov_state",)" + args + R"(,"http://vex.)" + test::portal_domain() + "/projects\"]",
       "ecommand ov_state is not allowed here"},
      {R"(["ov_hello","{}",")" + vex_page + "\"]", "ecommand ov_hello is not allowed here"},
      {R"(["ov_gone","{}",")" + vex_page + "\"]", "ecommand ov_gone is not allowed here"},
      // Arguments that are no JSON text.
      {R"(["ov_state",null,")" + vex_page + "\"]", "einvalid arguments for ov_state"},
      {R"(["ov_state","{",")" + vex_page + "\"]", "einvalid arguments for ov_state"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("content", c.text), c.reply) << c.text.substr(0, 80);
  EXPECT_TRUE(t.platform.ops().empty());
  EXPECT_EQ(map(), before);

  // Another page of the same site is the same sender.
  EXPECT_EQ(call("content", R"(["ov_state",)" + args + ",\"" + on_host("vex", "/other") + "\"]"),
            "jnull");
  EXPECT_EQ(map()["title"], "x");
}

TEST_F(BridgeTest, DeeplyNestedArgumentsAreRefusedAndChangeNothing) {
  const Json before = map();
  // The brackets sit inside the arguments string, so the message itself is a flat array of three
  // texts and parses. The refusal thus comes from the argument check, with another error than the
  // bare deep_call gets.
  for (const char* key : {"title", "acts"}) {
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    const std::string args = std::string(R"({"s":{")") + key + "\":" + deep + "}}";
    const std::string text = to_compact(Json::array({"ov_state", args, vex_page}));
    ASSERT_GT(text.size(), 120000u);
    EXPECT_EQ(call("content", text), "einvalid arguments for ov_state");
  }
  EXPECT_TRUE(t.platform.ops().empty());
  // EXPECT_TRUE prints no maps on failure, whereas EXPECT_EQ would try to print one that may be
  // 60000 levels deep.
  EXPECT_TRUE(map() == before) << "the state map changed";
  // Real reports still work.
  EXPECT_EQ(send("content", "ov_state", {{"s", {{"title", "Projets"}}}}), "jnull");
  EXPECT_EQ(map()["title"], "Projets");
}

TEST_F(BridgeTest, WindowShellCommandsFromTheChromeOnly) {
  EXPECT_EQ(send("main", std::string(kCmdStartDragging), Json::object()), "jnull");
  EXPECT_EQ(send("main", std::string(kCmdToggleMaximize), Json::object()), "jnull");
  EXPECT_EQ(send("content", std::string(kCmdStartDragging), Json::object()),
            "ecommand " + std::string(kCmdStartDragging) + " is not allowed here");
  // The list is compared whole, so it also shows that the refused call from content started no
  // drag.
  EXPECT_EQ(t.platform.ops(),
            (std::vector<std::string>{"start_window_drag main", "toggle_maximize main"}));
}

TEST_F(BridgeTest, ACallDeliveredAfterItsViewClosedIsRefused) {
  ASSERT_TRUE(t.platform.close_view("content"));
  const std::string text = to_compact(
      Json::array({"ov_state", to_compact(Json{{"s", {{"title", "Stale"}}}}), vex_page}));
  // Built by hand, since the view is already closed: the call keeps the label and page address
  // from when it was open.
  const BridgeCall late{"content", "main", vex_page, text};
  EXPECT_EQ(handle_bridge_call(t.app, late), "eview closed");
  EXPECT_NE(map().value("title", ""), "Stale");
}

}  // namespace
}  // namespace orvane
