/*
 * Builds the application's built-in context from constants and decides whether a view may run a
 * command. generate_app_context fills the main window, the updater settings and the grant table;
 * command_allowed then reads those grants. A grant passes when the command name, the kind of page
 * and a view or window label all match, and without such a grant the answer is no. The asset table
 * is kept by pointer, so it must outlive the context.
 */
#include "core/config.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "base/text.h"
#include "base/url.h"
#include "core/labels.h"

namespace orvane {
namespace {

const std::vector<std::string> kFrameViews(kFrameLabels.begin(), kFrameLabels.end());
// The last two are label_matches patterns: "page-*" covers "page-1", "page-2" and so on.
const std::vector<std::string> kPortalViews = {kContentLabel, kDetailLabel,
                                               std::string(kPageWindowPrefix) + "*",
                                               std::string(kSpaceViewPrefix) + "*"};

SemVer parse_version(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || (i < 2 && (next == end || *next != '.'))) {
      throw std::logic_error("bad version constant");
    }
    p = next + (i < 2 ? 1 : 0);
  }
  if (p != end) throw std::logic_error("bad version constant");
  return v;
}

// A round mark on a transparent ground, drawn once rather than stored as a picture.
std::vector<std::uint8_t> default_icon() {
  std::vector<std::uint8_t> px(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // 15.5 is the middle of pixels 0 to 31, which keeps the mark symmetric. Pixels farther than
      // 15 from it keep the zero fill, alpha included.
      double d = std::hypot(x - 15.5, y - 15.5);
      if (d > 15) continue;
      std::uint8_t* p = &px[static_cast<std::size_t>((y * 32 + x) * 4)];
      bool ring = d > 7 && d < 11;
      p[0] = ring ? 255 : 31;
      p[1] = ring ? 255 : 78;
      p[2] = ring ? 255 : 216;
      p[3] = 255;
    }
  }
  return px;
}

// Adds one local grant unless with_local is false, then one per remote pattern, so two portal
// patterns give three entries. Window labels stay empty, so these grants match on the view label
// alone.
void add_grants(std::vector<CommandGrant>& out, std::string_view command,
                const std::vector<std::string>& views, const std::vector<std::string>& remotes,
                bool with_local = true) {
  if (with_local) out.push_back({std::string(command), true, "", views, {}});
  for (const std::string& host : remotes) {
    out.push_back({std::string(command), false, host, views, {}});
  }
}

std::vector<CommandGrant> command_table() {
  const std::string domain(settings::kPortalDomain);
  // Both forms are needed: the "*." pattern covers subdomains but not the domain itself.
  const std::vector<std::string> portal = {domain, "*." + domain};
  const std::vector<std::string> watch = {std::string(settings::kHomeHost),
                                          std::string(settings::kStagingHomeHost)};
  std::vector<CommandGrant> t;
  // Rows stay in command-name order, as AppContext::grants promises. A command may have several
  // rows, each tried in turn.
  add_grants(t, "ov_go", kFrameViews, {});
  add_grants(t, "ov_go", kPortalViews, portal);
  add_grants(t, "ov_hello", kFrameViews, {});
  add_grants(t, "ov_menu", kPortalViews, portal);
  add_grants(t, "ov_notes", {kWatchLabel}, watch);
  add_grants(t, "ov_picked", kPortalViews, portal);
  add_grants(t, "ov_prefs", kFrameViews, {});
  add_grants(t, "ov_print", kPortalViews, portal);
  add_grants(t, "ov_state", kPortalViews, portal);
  add_grants(t, kCmdStartDragging, kFrameViews, {});
  add_grants(t, kCmdToggleMaximize, kFrameViews, {});
  return t;
}

// Url drops a default port, so an explicit ":443" passes here and ":8443" does not. For
// "*.example.com" the first two characters are cut, leaving the domain that the host must lie
// under.
bool remote_matches(const std::string& pattern, const Url& url) {
  // Only the HTTPS default port: the portal's pages never name another.
  if (url.scheme != "https" || !url.host || url.port) return false;
  if (starts_with(pattern, "*.")) return is_subdomain_of(*url.host, pattern.substr(2));
  return *url.host == pattern;
}

}  // namespace

std::string app_page_url(std::string_view path) {
  std::string url = std::string(kAppScheme) + "://" + std::string(kAppHost);
  if (!starts_with(path, "/")) url += '/';
  return url + std::string(path);
}

std::string portal_root_url() { return "https://" + std::string(settings::kHomeHost) + "/"; }

AppContext generate_app_context(const AssetTable& assets) {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.semver = parse_version(kVersion);
  ctx.bundle_id = settings::kBundleId;
  ctx.description = kDescription;
  ctx.default_icon_rgba = default_icon();
  WindowSpec main;
  main.label = kMainLabel;
  main.url = app_page_url("/chrome.html");
  main.title = kProductName;
  main.size = {1280, 840};
  main.min_size = LogicalSize{960, 620};
  main.title_bar_overlay = true;
  main.hidden_title = true;
  main.window_buttons_inset = LogicalPoint{16, 22};
  main.process_group = kFrameProcessGroup;
  ctx.config.windows.push_back(main);
  ctx.config.deep_link_schemes.emplace_back(settings::kDeepLinkScheme);
  ctx.config.updater.endpoints.emplace_back(settings::kUpdateEndpoint);
  ctx.config.updater.pubkey = settings::kUpdatePubkey;
  ctx.config.updater.windows_install_mode = "passive";
  ctx.config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.icns", "icons/icon.ico"};
  ctx.config.frontend_dist = "../dist";
  ctx.assets = &assets;
  ctx.grants = command_table();
  return ctx;
}

// The write to out is not synchronised, so join the thread before reading it; both references must
// stay valid until then.
void context_creation_thread(const AssetTable& assets, AppContext& out) {
  out = generate_app_context(assets);
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last `*`.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // The last star takes in one more character and matching resumes just after it. With "a*b"
      // on "acb", 'b' fails against 'c', mark goes from 1 to 2, and 'b' then matches.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern text left over means the label ended too early. Trailing stars may match nothing, so
  // "sp-*" also accepts "sp-".
  return p == pattern.size();
}

bool command_allowed(const AppContext& ctx, std::string_view command, std::string_view view_label,
                     std::string_view window_label, std::string_view page_url) {
  std::optional<Url> url = parse_url(page_url);
  if (!url) return false;
  // Exactly the origin the embedded pages are served from: another host of our scheme is no
  // page of ours (our handler answers it with an error page).
  bool local = url->scheme == kAppScheme && url->host == kAppHost && !url->port;
  auto any_match = [](const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& pattern : patterns) {
      if (label_matches(pattern, label)) return true;
    }
    return false;
  };
  for (const CommandGrant& grant : ctx.grants) {
    if (grant.command != command) continue;
    // Local pages are tried only against local grants and other pages only against remote ones, so
    // neither kind can use the other's rows.
    bool origin_ok = grant.local ? local : !local && remote_matches(grant.remote_host, *url);
    if (!origin_ok) continue;
    // One matching label is enough, and an empty pattern list matches nothing.
    if (any_match(grant.view_labels, view_label) || any_match(grant.window_labels, window_label)) {
      return true;
    }
  }
  return false;
}

}  // namespace orvane
