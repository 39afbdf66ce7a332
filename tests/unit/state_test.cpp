/*
 * Checks what a State promises its users: the values a new one starts with, that take() hands over
 * a value and empties the field, that next_count() gives out distinct numbers under contention,
 * and that an exception escaping from with() ends the process. Each test builds its own State, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/state.h"

namespace orvane {
namespace {

TEST(State, InitialValues) {
  State s;
  EXPECT_EQ(s.shared_state.get(), Json::object());
  EXPECT_EQ(s.active_view.get(), "");
  EXPECT_TRUE(s.view_spaces.get().empty());
  EXPECT_TRUE(s.view_page_spaces.get().empty());
  EXPECT_EQ(s.space_view_count.get(), 0u);
  EXPECT_EQ(s.page_window_count.get(), 0u);
  EXPECT_EQ(s.zoom_factor.get(), 0.0);
  EXPECT_FALSE(s.spaces_preloaded.get());
  EXPECT_FALSE(s.home_script.get());
  EXPECT_FALSE(s.detail_url.get());
  EXPECT_FALSE(s.detail_focused.get());
  EXPECT_FALSE(s.context_link.get());
  EXPECT_FALSE(s.picked_file.get());
  EXPECT_FALSE(s.pending_sign_ins.get());
  EXPECT_FALSE(s.download_path.get());
  EXPECT_FALSE(s.seen_note_ids.get());
  EXPECT_TRUE(s.note_targets.get().targets.empty());
  EXPECT_EQ(s.last_notes_ms.get(), 0u);
  EXPECT_FALSE(s.update_running.get());
  EXPECT_FALSE(s.pending_update.get());
}

TEST(State, TakeLeavesTheFieldEmpty) {
  State s;
  s.home_script.set("openNotifs()");
  EXPECT_EQ(s.home_script.take(), "openNotifs()");
  EXPECT_FALSE(s.home_script.take());
}

TEST(State, CountersOnlyGrowAcrossThreads) {
  State s;
  std::vector<std::thread> threads;
  // A thread writes to its own stretch of 100 slots (thread 3 fills 300 to 399), so the vector
  // needs no lock and the counter is what the threads contend for.
  std::vector<std::uint32_t> got(8 * 100);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        got[static_cast<std::size_t>(t * 100 + i)] = next_count(s.space_view_count);
    });
  }
  for (auto& th : threads) th.join();
  // Sorting removes the thread order: a repeated or lost increment then breaks the run 1 to 800.
  std::sort(got.begin(), got.end());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i + 1);  // each number once
}

TEST(StateDeathTest, ExceptionInsideALockEndsTheProgram) {
  EXPECT_DEATH(
      {
        State s;
        s.shared_state.with([](Json& v) { v.at("missing") = 1; });  // at() throws
      },
      "");
}

}  // namespace
}  // namespace orvane
