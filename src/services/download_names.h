// Names of downloaded files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Longest file name the usual file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// Longer than this, what follows a name's last dot is no extension but part of the name.
inline constexpr std::size_t kMaxExtensionBytes = 32;

// The name a download is saved under. The last part of the server's name ("download" when that
// is empty, "." or ".."); for the `copy`-th file of the same name, " (copy)" before its
// extension. A name over `max_bytes` is cut between two characters before the number and the
// extension, which are kept: a started download is never lost to its name. A backend that
// writes beside the file under a longer name first gives the room that name leaves.
std::string download_file_name(std::string_view suggested, unsigned copy,
                               std::size_t max_bytes = kMaxFileNameBytes);

// Takes a name in the folder `dir` for a download the server calls `suggested`: "report.csv",
// then "report (1).csv", "report (2).csv"... the first that is free, taken at once by an empty
// file so that a second download cannot take it too. A backend that writes the file first under
// its name with `part_suffix` added gives that suffix: a name is then free only when that longer
// name is free as well, since a file there would be replaced or moved aside, and when it is not
// itself the longer name of a file being written. The path; empty, and said on the error
// stream, when no name could be taken.
std::string reserve_download_path(const std::string& dir, std::string_view suggested,
                                  std::string_view part_suffix);

}  // namespace orvane
