// The notification watch of the hidden watch view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"

namespace orvane {

// The watch thread's schedule.
inline constexpr std::uint64_t kWatchFirstWaitMs = 45'000;
inline constexpr std::uint64_t kWatchCycleMs = 120'000;
inline constexpr std::uint64_t kWatchReloadCheckCycles = 15;
// No unread report for longer than this, at a reload check, reloads the watch view.
inline constexpr std::uint64_t kWatchSilenceMs = 1'800'000;
inline constexpr std::uint64_t kPollAfterNotificationsMs = 8'000;

// Opens the portal's own notification panel in a home page, as soon as the page defines it.
inline constexpr std::string_view kNotificationPanelScript =
    "(function t(n){if(window.openNotifs)openNotifs();else if(n)setTimeout(function(){t(n-1)},"
    "300)})(40)";

// Body of the watch thread; runs as long as the watch view exists.
void watch_loop(App& app);
// Asks the watch script for one poll in the interface language.
void poll_watch_view(App& app);
// Worker-thread body: one more poll a few seconds after the notifications were opened.
void poll_watch_view_later(App& app);
// The `notifs` action, for the active content view `active`: the home view on its root page opens
// the panel at once; otherwise `active` loads the portal root and the panel opens after that.
void open_notifications(App& app, const std::string& active, Acting acting);

}  // namespace orvane
