// The labels of the application's windows and views, kept in one place.
#pragma once

#include <array>
#include <string_view>

namespace orvane {

inline constexpr char kMainLabel[] = "main";  // the main window and its frame view
inline constexpr char kContentLabel[] = "content";
inline constexpr char kDetailLabel[] = "detail";
inline constexpr char kWatchLabel[] = "veille";
inline constexpr char kPaletteLabel[] = "palette";
inline constexpr char kPrefsLabel[] = "prefs";
// Numbered labels: space views and standalone page windows, counted from 1.
inline constexpr char kSpaceViewPrefix[] = "sp-";
inline constexpr char kPageWindowPrefix[] = "page-";

// Web process groups: the portal's pages are one site and share a process; the frame pages,
// which hold the frame's commands, share one that no remote page enters.
inline constexpr char kPortalProcessGroup[] = "portal";
inline constexpr char kFrameProcessGroup[] = "frame";

// The frame views, in the order state patches reach them.
inline constexpr std::array<std::string_view, 3> kFrameLabels = {kMainLabel, kPrefsLabel,
                                                                 kPaletteLabel};

inline bool is_space_view_label(std::string_view label) {
  return label.starts_with(kSpaceViewPrefix);
}
inline bool is_page_window_label(std::string_view label) {
  return label.starts_with(kPageWindowPrefix);
}
// `content` and the space views.
inline bool is_content_label(std::string_view label) {
  return label == kContentLabel || is_space_view_label(label);
}

}  // namespace orvane
