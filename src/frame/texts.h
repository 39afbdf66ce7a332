// Every text the native side shows, in French, English and Portuguese, kept in one place.
#pragma once

#include <string_view>

namespace orvane {

struct Text {
  std::string_view fr;
  std::string_view en;
  std::string_view pt;
};

namespace texts {

// Titles of the palette and settings windows.
inline constexpr Text kPaletteTitle = {"Rechercher", "Search", "Pesquisar"};
inline constexpr Text kSettingsTitle = {"Réglages", "Settings", "Definições"};

// Recents pop-up.
inline constexpr Text kFavourites = {"Favoris", "Favourites", "Favoritos"};
inline constexpr Text kRecents = {"Récents", "Recent", "Recentes"};
inline constexpr Text kNoFavourites = {"Aucun favori : l’étoile épingle la page ouverte",
                                       "No favourites yet: the star pins the open page",
                                       "Sem favoritos: a estrela fixa a página aberta"};
inline constexpr Text kNoRecents = {"Aucune page récente", "No recent pages",
                                    "Sem páginas recentes"};

// The space's name after a page title in the recents pop-up; the product name for the home
// space and for pages of no space.
inline constexpr std::string_view recents_space_label(std::string_view space) {
  if (space == "vex") return "VEX";
  if (space == "lun") return "Lun";
  if (space == "tors") return "TORS";
  return "Orvane";
}

}  // namespace texts
}  // namespace orvane
