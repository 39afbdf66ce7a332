// The application's built-in configuration and the command permission table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.h"
#include "core/settings.h"

namespace orvane {

inline constexpr std::string_view kProductName = "Orvane";
// The one version constant: state key `v`, user agent, updater and the published-version check.
inline constexpr std::string_view kVersion = settings::kVersion;
inline constexpr std::string_view kDescription =
    "Orvane pour ordinateur (Mac, Windows) : un cadre de logiciel autour des espaces Orvane";
// The system name and the desktop-browser string of the platform we run on.
#if defined(__APPLE__)
inline constexpr std::string_view kSystemName = "macos";
inline constexpr std::string_view kDesktopBrowserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";
#else
inline constexpr std::string_view kSystemName = "linux";
inline constexpr std::string_view kDesktopBrowserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";
#endif
// Scheme and host under which the embedded pages are served.
inline constexpr std::string_view kAppScheme = "ovapp";
inline constexpr std::string_view kAppHost = "local";

// The window shell's own commands, sent by the chrome's drag regions.
inline constexpr std::string_view kCmdStartDragging = "win_start_dragging";
inline constexpr std::string_view kCmdToggleMaximize = "win_toggle_maximize";

// Address of an embedded page, e.g. app_page_url("/chrome.html").
std::string app_page_url(std::string_view path);
// "https://" + home host + "/".
std::string portal_root_url();

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPoint {
  double x = 0;
  double y = 0;
};

struct WindowSpec {
  std::string label;
  std::string url;  // an embedded page address, or empty for a window of child views only
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<LogicalPoint> position;  // none: the system places the window
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  // Small windows of the main one: kept above `transient_for` (a label, empty for none), off
  // the taskbar, without the minimise or maximise commands.
  std::string transient_for;
  bool skip_taskbar = false;
  bool minimizable = true;
  bool maximizable = true;
  // macOS title-bar settings; without effect where the title bar is the system's.
  bool title_bar_overlay = false;
  bool hidden_title = false;
  std::optional<LogicalPoint> window_buttons_inset;
  // The web process group of the window's own page (see ViewBuilder).
  std::string process_group;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

// A newer release, as the update manifest offers it for the running platform.
struct UpdateOffer {
  std::string version;
  std::string url;                    // https
  std::string signature;              // the text of its .minisig file
  std::optional<std::uint64_t> size;  // in bytes, when the manifest gives it
};

struct BuiltInConfig {
  std::vector<WindowSpec> windows;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  std::vector<std::string> bundle_icons;
  std::string frontend_dist;
};

// One entry of the compiled command table.
struct CommandGrant {
  std::string command;
  bool local = false;       // a page of the embedded page table
  std::string remote_host;  // remote HTTPS pages: a host, or "*." + domain for every subdomain
  std::vector<std::string> view_labels;
  std::vector<std::string> window_labels;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct AppContext {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string bundle_id;
  std::string description;
  std::string authors;
  std::vector<std::uint8_t> default_icon_rgba;  // 32 x 32, RGBA
  BuiltInConfig config;
  const AssetTable* assets = nullptr;
  std::vector<CommandGrant> grants;  // ordered by command name
};

AppContext generate_app_context(const AssetTable& assets);
// Body of the thread on which start-up assembles the context.
void context_creation_thread(const AssetTable& assets, AppContext& out);

// `*` stands for any run of characters; everything else for itself; the whole label must match.
bool label_matches(std::string_view pattern, std::string_view label);

// The bridge's check of one command from a view showing `page_url`.
bool command_allowed(const AppContext& ctx, std::string_view command, std::string_view view_label,
                     std::string_view window_label, std::string_view page_url);

}  // namespace orvane
