#include "frame/presses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr std::uint64_t kPage = 7;   // a view
constexpr std::uint64_t kOther = 9;  // another view, a window a page opened say

// Each place a press can land × the view it is given for: the page's press afterwards, for that
// view and another, and whether the view's press before it still counts.
TEST(Presses, GivenOnceWhereTheUserGivesIt) {
  struct Case {
    const char* what;
    PressLanding landing;
    std::optional<std::uint64_t> owner;
    bool print_dialog = false;
  };
  const Case cases[] = {
      {"in the view", {PressPlace::kView, kPage}, kPage},
      {"in another view", {PressPlace::kView, kOther}, kOther},
      {"in an engine window of the view", {PressPlace::kEngineWindow, kPage}, kPage},
      {"in the view's print dialog", {PressPlace::kEngineWindow, kPage, true}, kPage, true},
      {"in our own window or menu", {PressPlace::kOurs}, std::nullopt},
      {"outside, under an engine window's grab", {PressPlace::kElsewhere}, std::nullopt},
      // Only an engine window says which dialog it is.
      {"a view is no print dialog", {PressPlace::kView, kPage, true}, kPage},
      {"our own window, whatever view it names", {PressPlace::kOurs, kPage}, std::nullopt},
  };
  for (const Case& c : cases) {
    PressRecord r;
    const UserInput before = press_landed(r, {PressPlace::kView, kPage}, 100);
    const UserInput press = press_landed(r, c.landing, 200);
    EXPECT_EQ(press.serial, before.serial + 1) << c.what;
    EXPECT_EQ(press.at_ms, 200u) << c.what;
    for (const std::uint64_t view : {kPage, kOther}) {
      const std::optional<UserInput> got = press_of(r, view);
      ASSERT_EQ(got.has_value(), c.owner == view) << c.what << " for " << view;
      if (got) {
        EXPECT_EQ(got->serial, press.serial) << c.what;
        EXPECT_EQ(got->in_print_dialog, c.print_dialog) << c.what;
      }
    }
  }
}

TEST(Presses, AViewsPressEndsWithItsDocument) {
  PressRecord r;
  press_landed(r, {PressPlace::kView, kPage}, 100);
  view_document_gone(r, kOther);
  EXPECT_TRUE(press_of(r, kPage));
  view_document_gone(r, kPage);
  EXPECT_FALSE(press_of(r, kPage));
  EXPECT_FALSE(press_of(PressRecord{}, kPage)) << "before any press";
}

// A choice in our menu that clicks a control of a page gives that page the press that made it,
// once: a menu key's auto-repeat chooses again with the same press.
TEST(Presses, AMenuChoiceGivesItsPressOnce) {
  PressRecord r;
  EXPECT_FALSE(press_chose_menu_item(r, kPage)) << "no press yet";
  const UserInput press = press_landed(r, {PressPlace::kOurs}, 100);
  ASSERT_TRUE(press_chose_menu_item(r, kPage));
  EXPECT_EQ(press_of(r, kPage)->serial, press.serial);
  EXPECT_FALSE(press_chose_menu_item(r, kOther)) << "the key's repeat, into another view";
  EXPECT_FALSE(press_of(r, kOther));
  press_landed(r, {PressPlace::kOurs}, 200);
  EXPECT_FALSE(press_of(r, kPage)) << "a new press ends it";
  EXPECT_TRUE(press_chose_menu_item(r, kOther)) << "a new press chooses anew";
  press_landed(r, {PressPlace::kEngineWindow, kPage, true}, 300);
  ASSERT_TRUE(press_chose_menu_item(r, kPage));
  EXPECT_FALSE(press_of(r, kPage)->in_print_dialog) << "given in our menu";
}

// A key's press event is a new press only the first time; its auto-repeats are not, nor is a key
// that was already down when the keyboard came back, until it is released.
TEST(Presses, AHeldKeyIsOnePress) {
  constexpr std::uint16_t kEnter = 36;
  constexpr std::uint16_t kE = 26;
  std::array<std::uint8_t, 32> enter_down{};
  enter_down[kEnter / 8] = static_cast<std::uint8_t>(1U << (kEnter % 8));
  struct Step {
    enum { kPress, kRelease, kLeft, kBack } kind;
    std::uint16_t code = 0;
    std::uint32_t time = 0;
    bool new_press = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"auto-repeat",
       {{Step::kPress, kEnter, 10, true},
        {Step::kPress, kEnter, 40},
        {Step::kPress, kEnter, 70},
        {Step::kRelease, kEnter, 80},
        {Step::kPress, kEnter, 90, true}}},
      {"two keys at once",
       {{Step::kPress, kEnter, 10, true}, {Step::kPress, kE, 20, true}, {Step::kPress, kE, 50}}},
      {"a release older than the press ends nothing",
       {{Step::kPress, kEnter, 10, true}, {Step::kRelease, kEnter, 5}, {Step::kPress, kEnter, 40}}},
      {"held while the keyboard was away",
       {{Step::kLeft}, {Step::kBack}, {Step::kPress, kEnter, 500}, {Step::kPress, kEnter, 530}}},
      {"held across the keyboard's round trip",
       {{Step::kPress, kEnter, 10, true},
        {Step::kLeft},
        {Step::kBack},
        {Step::kPress, kEnter, 40}}},
      {"released while away",
       {{Step::kPress, kE, 10, true}, {Step::kLeft}, {Step::kBack}, {Step::kPress, kE, 900, true}}},
      {"the time of no event", {{Step::kPress, kE, kHeldBefore}, {Step::kPress, kE, 10, true}}},
      {"times that wrap around",
       {{Step::kPress, kEnter, 0xFFFFFFF0U, true},
        {Step::kRelease, kEnter, 0x10},
        {Step::kPress, kEnter, 0x20, true}}},
  };
  for (const Case& c : cases) {
    HeldKeys keys;
    int n = 0;
    for (const Step& step : c.steps) {
      ++n;
      switch (step.kind) {
        case Step::kPress:
          EXPECT_EQ(key_pressed(keys, step.code, step.time), step.new_press)
              << c.what << ", step " << n;
          break;
        case Step::kRelease:
          key_released(keys, step.code, step.time);
          break;
        case Step::kLeft:
          keyboard_left(keys);
          EXPECT_TRUE(keys.away) << c.what;
          break;
        case Step::kBack:
          keyboard_back(keys, enter_down);
          EXPECT_FALSE(keys.away) << c.what;
          break;
      }
    }
  }
}

// Spent by number across the whole application: wherever a press is carried (another space's
// view, a window it opened), it buys one action in all; an action bought with `carries_on` goes
// on once with the press carried.
TEST(Presses, SpentByNumberAcrossTheApplication) {
  const UserInput press{5, 1000};
  UserInput carried = press;
  carried.carried = true;
  const UserInput other{6, 1100};
  struct Spend {
    UserInput press;
    bool carries_on;
    bool bought;
  };
  struct Case {
    const char* what;
    std::vector<Spend> spends;
  };
  const Case cases[] = {
      {"one action", {{press, false, true}, {press, false, false}, {other, false, true}}},
      {"a carried press after a plain spend", {{press, false, true}, {carried, false, false}}},
      {"routed, then its load's hand-off",
       {{press, true, true}, {carried, false, true}, {carried, false, false}}},
      {"routed, then the page's own use", {{press, true, true}, {press, false, false}}},
      {"routed twice over", {{press, true, true}, {carried, true, true}, {carried, false, true}}},
      {"carried before anything spent it", {{carried, false, true}, {press, false, false}}},
  };
  for (const Case& c : cases) {
    SpentPresses spent;
    int n = 0;
    for (const Spend& s : c.spends) {
      EXPECT_EQ(spend_press(spent, s.press, s.carries_on, 2000), s.bought) << c.what << " #" << ++n;
    }
  }
  // Forgotten only long after anything could carry it.
  SpentPresses spent;
  ASSERT_TRUE(spend_press(spent, press, false, 2000));
  EXPECT_FALSE(spend_press(spent, press, false, press.at_ms + kSpentPressKeptMs));
  EXPECT_TRUE(spend_press(spent, press, false, press.at_ms + kSpentPressKeptMs + 1));
}

}  // namespace
}  // namespace orvane
