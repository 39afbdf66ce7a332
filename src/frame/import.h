// File -> Import: the system's file dialog offers the page's accepted types, and the chosen file
// is handed to the page that asked for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/data_files.h"

namespace orvane {

// Largest file handed to a page: it stays in memory until the page takes it, and goes through
// the command bridge.
inline constexpr std::size_t kImportLimit = 20 * 1024 * 1024;

// Opens the file dialog for the active content view; returns once it is requested. Main thread.
void pick_import_file(App& app);

// The comma-separated items of an accept text, one at a time.
struct AcceptItems {
  std::string_view rest;
  bool done = false;
};
// The next item of the form ".ext" (1 to 5 ASCII letters or digits after the dot, blanks
// around it ignored) as "ext"; nothing when the items run out.
std::optional<std::string> accept_extension(AcceptItems& items);
// The extensions the dialog offers for an accept text: its own, else xlsx, xls and csv.
std::vector<std::string> import_extensions(std::string_view accept);

// Reading a chosen file: only a regular file, and never more than `limit` bytes of it.
using ImportRead = FileRead;
ImportRead read_import_file(const std::string& path, std::size_t limit = kImportLimit);

// The dialog's answer for the view that was active when it opened. Runs on the answer's thread.
void on_import_file_picked(App& app, const std::string& view,
                           const std::optional<std::string>& path);

}  // namespace orvane
