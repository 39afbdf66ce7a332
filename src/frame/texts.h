// Every text the native side shows, in French, English and Portuguese, kept in one place.
#pragma once

#include <string_view>

namespace orvane {

// Holds the interface wording as compile-time constants, so using an entry allocates nothing. Each
// translated entry is filled by position: French, then English, then Portuguese. Two strings in
// the wrong order would still compile, and one left out would become an empty view. Names that
// read the same in the three languages are plain string views instead, and one function turns a
// space identifier into its display name. All the views point at string literals, which last as
// long as the program, so an entry may be copied and kept.
struct Text {
  std::string_view fr;
  std::string_view en;
  std::string_view pt;
};

namespace texts {

// Titles of the palette and settings windows.
inline constexpr Text kPaletteTitle = {"Rechercher", "Search", "Pesquisar"};
inline constexpr Text kSettingsTitle = {"Réglages", "Settings", "Definições"};

// Name of the file dialog's filter of the page's accepted types.
inline constexpr Text kImportFilter = {"Fichiers acceptés", "Accepted files", "Ficheiros aceites"};

// Recents pop-up.
inline constexpr Text kFavourites = {"Favoris", "Favourites", "Favoritos"};
inline constexpr Text kRecents = {"Récents", "Recent", "Recentes"};
// Besides saying that the list is empty, this tells the user that the star adds the page now open.
// If that control changes, the three sentences must change with it.
inline constexpr Text kNoFavourites = {"Aucun favori : l’étoile épingle la page ouverte",
                                       "No favourites yet: the star pins the open page",
                                       "Sem favoritos: a estrela fixa a página aberta"};
inline constexpr Text kNoRecents = {"Aucune page récente", "No recent pages",
                                    "Sem páginas recentes"};

// The space's name after a page title in the recents pop-up; the product name for the home
// space and for pages of no space.
inline constexpr std::string_view recents_space_label(std::string_view space) {
  // The comparison is exact and case-sensitive: "vex" gives "VEX", while "Vex", an empty view or
  // an identifier not listed here reaches the last line and gives "Orvane". The result refers to a
  // literal, so it stays valid after the argument is gone.
  if (space == "vex") return "VEX";
  if (space == "lun") return "Lun";
  if (space == "tors") return "TORS";
  // A space added to the program shows under this name until it gets a line of its own above.
  return "Orvane";
}

// Menu bar: the submenus and their entries, in menu order.
inline constexpr std::string_view kProduct = "Orvane";
// The product name is written out inside each translation instead of being joined from kProduct. A
// change of name therefore has to reach this entry, kHide, kQuit, kHelpCenter, the space names and
// recents_space_label as well.
inline constexpr Text kAbout = {"À propos de Orvane", "About Orvane", "Acerca do Orvane"};
// Ends with an ellipsis, which kSettingsTitle lacks; otherwise the words are the same, so a new
// translation of one belongs in both.
inline constexpr Text kSettings = {"Réglages…", "Settings…", "Definições…"};
// French and English share the word, yet both must be given, since the fields are filled by
// position.
inline constexpr Text kServices = {"Services", "Services", "Serviços"};
inline constexpr Text kHide = {"Masquer Orvane", "Hide Orvane", "Ocultar Orvane"};
inline constexpr Text kHideOthers = {"Masquer les autres", "Hide Others", "Ocultar outros"};
inline constexpr Text kShowAll = {"Tout afficher", "Show All", "Mostrar tudo"};
inline constexpr Text kQuit = {"Quitter Orvane", "Quit Orvane", "Sair do Orvane"};

inline constexpr Text kFileMenu = {"Fichier", "File", "Ficheiro"};
inline constexpr Text kNew = {"Nouveau", "New", "Novo"};
inline constexpr Text kImport = {"Importer…", "Import…", "Importar…"};
inline constexpr Text kExport = {"Exporter", "Export", "Exportar"};
inline constexpr Text kNewWindow = {"Nouvelle fenêtre", "New Window", "Nova janela"};
inline constexpr Text kPrint = {"Imprimer…", "Print…", "Imprimir…"};
inline constexpr Text kCloseWindow = {"Fermer la fenêtre", "Close Window", "Fechar janela"};

inline constexpr Text kEditMenu = {"Édition", "Edit", "Editar"};
// French "Annuler" is also the usual word for Cancel on buttons. This entry cannot serve there,
// because its English and Portuguese texts mean undo and nothing else.
inline constexpr Text kUndo = {"Annuler", "Undo", "Desfazer"};
inline constexpr Text kRedo = {"Rétablir", "Redo", "Refazer"};
inline constexpr Text kCut = {"Couper", "Cut", "Cortar"};
inline constexpr Text kCopy = {"Copier", "Copy", "Copiar"};
inline constexpr Text kPaste = {"Coller", "Paste", "Colar"};
inline constexpr Text kSelectAll = {"Tout sélectionner", "Select All", "Selecionar tudo"};
// Portuguese says "Procurar" here and "Pesquisar" in kSearch, where French has "Rechercher" for
// both. Equal French texts therefore do not mean that the Portuguese ones can be swapped.
inline constexpr Text kFind = {"Rechercher dans la page…", "Find in Page…", "Procurar na página…"};
inline constexpr Text kFindNext = {"Occurrence suivante", "Find Next", "Ocorrência seguinte"};
inline constexpr Text kFindPrev = {"Occurrence précédente", "Find Previous", "Ocorrência anterior"};

inline constexpr Text kViewMenu = {"Affichage", "View", "Ver"};
inline constexpr Text kReloadPage = {"Recharger la page", "Reload Page", "Recarregar a página"};
inline constexpr Text kSidebar = {"Menu latéral", "Sidebar", "Menu lateral"};
inline constexpr Text kTheme = {"Thème", "Theme", "Tema"};
inline constexpr Text kDetailPane = {"Volet de détail", "Detail pane", "Painel de detalhe"};
inline constexpr Text kCompact = {"Affichage compact", "Compact view", "Vista compacta"};
inline constexpr Text kZoomIn = {"Zoom avant", "Zoom In", "Ampliar"};
inline constexpr Text kZoomOut = {"Zoom arrière", "Zoom Out", "Reduzir"};
inline constexpr Text kActualSize = {"Taille réelle", "Actual Size", "Tamanho real"};
inline constexpr Text kFullScreen = {"Plein écran", "Enter Full Screen", "Ecrã inteiro"};
inline constexpr Text kThemeLight = {"Clair", "Light", "Claro"};
inline constexpr Text kThemeDark = {"Sombre", "Dark", "Escuro"};
inline constexpr Text kThemeSystem = {"Auto (thème de l’appareil)", "Auto (device theme)",
                                      "Auto (tema do dispositivo)"};

inline constexpr Text kGoMenu = {"Aller", "Go", "Ir"};
inline constexpr Text kBack = {"Précédent", "Back", "Anterior"};
inline constexpr Text kForward = {"Suivant", "Forward", "Seguinte"};
inline constexpr Text kSearch = {"Rechercher…", "Search…", "Pesquisar…"};
inline constexpr Text kRecentsAndFavourites = {"Récents et favoris…", "Recent and favourites…",
                                               "Recentes e favoritos…"};
// One wording covers both directions, so it stays true whether or not the page is a favourite. The
// context menu texts below are split into an add and a remove form instead, and the right one has
// to be picked from the current state.
inline constexpr Text kToggleFavourite = {"Ajouter ou retirer des favoris",
                                          "Add or remove favourite",
                                          "Adicionar ou remover dos favoritos"};
inline constexpr Text kHome = {"Accueil", "Home", "Início"};
// Plain views, as these three names are not translated. They are longer than the names from
// recents_space_label, which gives "VEX" where this one reads "Orvane VEX".
inline constexpr std::string_view kVex = "Orvane VEX";
inline constexpr std::string_view kLun = "Orvane Lun";
inline constexpr std::string_view kTors = "Orvane TORS";
inline constexpr Text kAccount = {"Mon compte", "My account", "A minha conta"};
inline constexpr Text kNotifications = {"Notifications", "Notifications", "Notificações"};

inline constexpr Text kWindowMenu = {"Fenêtre", "Window", "Janela"};
inline constexpr Text kMinimize = {"Réduire", "Minimize", "Minimizar"};
// The same word in the three languages, but still a Text, so it can be used just like its
// neighbours. It belongs to the window menu; kZoomIn and kZoomOut have their own translations.
inline constexpr Text kZoomWindow = {"Zoom", "Zoom", "Zoom"};

inline constexpr Text kHelpMenu = {"Aide", "Help", "Ajuda"};
inline constexpr Text kHelpCenter = {"Centre d'aide Orvane", "Orvane help center",
                                     "Centro de ajuda Orvane"};
inline constexpr Text kContactSupport = {"Écrire au support", "Contact support",
                                         "Contactar o suporte"};
inline constexpr Text kKeyboardShortcuts = {"Raccourcis clavier", "Keyboard shortcuts",
                                            "Atalhos de teclado"};
inline constexpr Text kCheckUpdates = {"Rechercher les mises à jour…", "Check for updates…",
                                       "Procurar atualizações…"};

// Context menu of the portal pages.
inline constexpr Text kOpenLink = {"Ouvrir le lien", "Open link", "Abrir a ligação"};
inline constexpr Text kOpenInNewWindow = {"Ouvrir dans une nouvelle fenêtre", "Open in new window",
                                          "Abrir numa nova janela"};
// Forms a pair with kAddLinkFavourite, one for each state of the link. kRemovePageFavourite and
// kAddPageFavourite do the same for the page, so a rewording should keep the four in step.
inline constexpr Text kRemoveLinkFavourite = {"Retirer le lien des favoris",
                                              "Remove link from favourites",
                                              "Remover a ligação dos favoritos"};
inline constexpr Text kAddLinkFavourite = {"Ajouter le lien aux favoris", "Add link to favourites",
                                           "Adicionar a ligação aos favoritos"};
inline constexpr Text kOpenInBrowser = {"Ouvrir dans le navigateur", "Open in browser",
                                        "Abrir no navegador"};
inline constexpr Text kCopyLinkAddress = {"Copier l’adresse du lien", "Copy link address",
                                          "Copiar o endereço da ligação"};
// Differs from kReloadPage in English alone, "Reload page" here against "Reload Page" in the menu
// bar. The French and Portuguese texts are identical, so a new translation of one belongs in both.
inline constexpr Text kContextReload = {"Recharger la page", "Reload page", "Recarregar a página"};
inline constexpr Text kRemovePageFavourite = {
    "Retirer la page des favoris", "Remove page from favourites", "Remover a página dos favoritos"};
inline constexpr Text kAddPageFavourite = {"Ajouter la page aux favoris", "Add page to favourites",
                                           "Adicionar a página aos favoritos"};
inline constexpr Text kCopyPageAddress = {"Copier l’adresse de la page", "Copy page address",
                                          "Copiar o endereço da página"};

}  // namespace texts
}  // namespace orvane
