#include "frame/recovery.h"

#include <cstdio>

#include "base/text.h"
#include "base/url.h"
#include "core/labels.h"

namespace orvane {
namespace {

// Enough of an address to recognise it in the log.
constexpr std::size_t kLoggedUrlChars = 300;

bool reloadable(const std::string& address) {
  std::optional<Url> url = parse_url(address);
  return url && (url->scheme == "https" || url->scheme == "http" || url->scheme == kAppScheme);
}

// The page a view starts from: its window's own page for a frame view, the portal root for the
// watch view, the embedded start page for the portal views.
std::string start_page(const AppContext& ctx, const std::string& label) {
  for (const WindowSpec& spec : ctx.config.windows) {
    if (spec.label == label && !spec.url.empty()) return spec.url;
  }
  if (label == kWatchLabel) return portal_root_url();
  return app_page_url("/index.html");
}

}  // namespace

std::optional<std::string> recovery_address(const AppContext& ctx, const ViewProcessEnd& end) {
  if (end.ends_in_row <= kReloadsInRow && reloadable(end.last_finished_url)) {
    return end.last_finished_url;
  }
  if (end.ends_in_row <= kReloadsInRow + 1) return start_page(ctx, end.label);
  return std::nullopt;
}

void on_view_process_end(App& app, const ViewProcessEnd& end) {
  std::optional<std::string> next = recovery_address(app.ctx, end);
  std::fprintf(stderr, "Orvane: the web process of view %s ended (%u in a row); %s%s\n",
               end.label.c_str(), static_cast<unsigned>(end.ends_in_row),
               next ? "loading " : "left blank",
               next ? cut_chars(*next, kLoggedUrlChars).c_str() : "");
  std::fflush(stderr);
  if (next) app.platform.navigate(end.label, *next);
}

}  // namespace orvane
