#include "frame/import.h"

#include <filesystem>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "core/labels.h"
#include "frame/menus.h"
#include "frame/texts.h"
#include "frame/views.h"

namespace orvane {

namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Lower case by the Unicode rules, as far as extensions need it: the only character outside
// ASCII whose lower case is an ASCII letter is the Kelvin sign; every other one stays outside
// ASCII and makes its item no extension either way.
std::string lower_accept(std::string_view text) {
  const std::string lowered = ascii_lower(text);
  constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = lowered.find(kKelvin); at != std::string::npos;
       at = lowered.find(kKelvin, from)) {
    out.append(lowered, from, at - from).push_back('k');
    from = at + kKelvin.size();
  }
  return out.append(lowered, from);
}

std::string accept_text(App& app) {
  return app.state.shared_state.with([](Json& map) {
    const Json* acts = find_key(map, "acts");
    const Json* accept = acts != nullptr && acts->is_object() ? find_key(*acts, "accept") : nullptr;
    return accept != nullptr && accept->is_string() ? accept->get<std::string>() : std::string();
  });
}

std::string filter_name(App& app) {
  return std::string(pick_text(current_lang(app), texts::kImportFilter));
}

// The last component of the path, shown as text whatever its bytes.
std::string file_name(const std::string& path) {
  return sanitize_utf8(std::filesystem::path(path).filename().string());
}

}  // namespace

std::optional<std::string> accept_extension(AcceptItems& items) {
  while (!items.done) {
    std::string_view item = items.rest;
    std::size_t comma = items.rest.find(',');
    if (comma == std::string_view::npos) {
      items.done = true;
    } else {
      item = items.rest.substr(0, comma);
      items.rest.remove_prefix(comma + 1);
    }
    std::string t = trim(item);
    if (t.size() < 2 || t.size() > 6 || t[0] != '.') continue;
    std::string ext = t.substr(1);
    bool plain = true;
    for (char c : ext) plain = plain && ascii_alnum(c);
    if (plain) return ext;
  }
  return std::nullopt;
}

std::vector<std::string> import_extensions(std::string_view accept) {
  std::string lower = lower_accept(accept);
  AcceptItems items{lower};
  std::vector<std::string> out;
  while (std::optional<std::string> ext = accept_extension(items)) out.push_back(std::move(*ext));
  if (out.empty()) out = {"xlsx", "xls", "csv"};
  return out;
}

ImportRead read_import_file(const std::string& path, std::size_t limit) {
  return read_regular_file(path, limit);
}

void on_import_file_picked(App& app, const std::string& view,
                           const std::optional<std::string>& path) {
  if (!path || path->empty() || view.empty()) return;
  if (!app.platform.view_exists(view)) return;
  std::string name = file_name(*path);
  ImportRead read = read_import_file(*path);
  if (read.status == ImportRead::Status::kUnreadable) return;
  if (read.status == ImportRead::Status::kTooLarge) {
    app.platform.eval(view, "window.__ovToast&&__ovToast('big')");
    return;
  }
  app.state.picked_file.set(PickedFile{view, std::move(read.bytes)});
  app.platform.eval(view, "window.__ovPicked&&__ovPicked(" + script_json(Json(name)) + ")");
}

void pick_import_file(App& app) {
  FileDialogSpec spec;
  spec.filter_name = filter_name(app);
  spec.extensions = import_extensions(accept_text(app));
  spec.parent_window = kMainLabel;
  // The file goes to the page that asked for it, whatever becomes active while the dialog is
  // open.
  std::string view = active_content_view(app).value_or(std::string());
  app.platform.pick_file(std::move(spec), [&app, view](std::optional<std::string> path) {
    on_import_file_picked(app, view, path);
  });
}

}  // namespace orvane
