// The space views: one content view per space, switching the visible one, following their page
// loads, closing duplicates and preloading the spaces visited before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "core/app.h"

namespace orvane {

inline constexpr std::uint64_t kPreloadIntervalMs = 3000;
inline constexpr std::string_view kReportScript = "window.__ovReport&&__ovReport()";

// Starts a worker thread. Worker threads are part of normal operation: a process that cannot
// start one cannot go on, so it stops.
void spawn_or_die(App& app, std::function<void()> body);

// The label of the view serving the space, when that view still exists.
std::optional<std::string> find_space_view(App& app, std::string_view space);
// Shows the space's view, creating it when there is none. A given address is opened in a new
// view as is, and in an existing one only when it is an ordinary space page; its load goes on
// with `pressed`, the user's press that started the navigation there in another view.
void go_to_space(App& app, const std::string& space, const std::optional<Url>& url = std::nullopt,
                 Acting acting = Acting::kForUser,
                 const std::optional<UserInput>& pressed = std::nullopt);
// Makes the view the active content view and gives it the keyboard (for a page alone, only when
// the main window has it); does nothing when it already is.
void show_space_view(App& app, const std::string& label, Acting acting = Acting::kForUser);
// Page-load handler of every content view.
void on_content_page_load(App& app, const PageLoad& load);

// Worker-thread bodies: they only sleep and post tasks to the main thread.
void preload_spaces(App app, const std::vector<std::string>& spaces);
void close_view_later(App app, const std::string& label);
// Main-thread tasks they post.
void preload_space_task(App& app, const std::string& space);
void close_view_task(App& app, const std::string& label);

}  // namespace orvane
