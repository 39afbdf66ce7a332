// What a view may load and open: navigation and new-window policies, page loads, dropped files,
// and the plain windows that allowed new-window requests open in.
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

#ifdef OV_BENCH_MARKS
#include <time.h>

#include <cstdio>
#endif

namespace orvane::gtk {
namespace {

constexpr int kPopupWidth = 1000;
constexpr int kPopupHeight = 760;

// A window a page opens with no address (`window.open()`) starts blank, as one at "about:blank".
std::string request_uri(WebKitNavigationAction* action, bool new_window = false) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (new_window && (uri == nullptr || uri[0] == '\0')) return "about:blank";
  return uri != nullptr ? uri : "";
}

// Whether the navigation is a server redirect of the view's own load. WebKitGTK asks alike for
// main-frame and sub-frame navigations, but the view's address follows a redirect of its own
// load before the view is asked about it, while a frame's redirect leaves that address as it was.
bool own_redirect(WebKitWebView* web, WebKitNavigationAction* action, const std::string& target) {
  if (!webkit_navigation_action_is_redirect(action) || !webkit_web_view_is_loading(web)) {
    return false;
  }
  const gchar* current = webkit_web_view_get_uri(web);
  return current != nullptr && target == current;
}

// The three callbacks of a view, which a new window it opened keeps too.
struct Policies {
  std::function<bool(const Navigation&)> navigation;
  std::function<NewWindowAnswer(const Navigation&)> new_window;
  std::function<bool(DownloadEvent&)> download;
  bool refuse_files = false;  // a view that leaves dropped files to its page
};

// A window opened by a page: the policies it keeps from its opener, its number in the press
// record, and which of its loads a press started.
struct Popup {
  Shell* shell = nullptr;
  std::uint64_t id = 0;
  Policies policies;
  PressBinding binding;
  bool committed = false;  // a document of its own has committed, or the page writes into it
};

constexpr const char* kPopupKey = "ov-popup";

// The record of a window opened by a page; nothing for a labelled view.
Popup* popup_of(WebKitWebView* web) {
  return static_cast<Popup*>(g_object_get_data(object(web), kPopupKey));
}

// The policies a window opened by a page keeps from its opener; nothing for a labelled view.
const Policies* popup_policies(WebKitWebView* web) {
  const Popup* popup = popup_of(web);
  return popup != nullptr ? &popup->policies : nullptr;
}

// What WebKitGTK tells of the navigation of `web`; nothing when its address does not parse.
std::optional<Navigation> navigation_of(WebKitWebView* web, WebKitNavigationAction* action,
                                        bool new_window) {
  const std::string target = request_uri(action, new_window);
  std::optional<Url> url = parse_url(target);
  if (!url) return std::nullopt;
  Navigation nav;
  nav.url = std::move(*url);
  const gchar* method =
      webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
  if (method != nullptr && method[0] != '\0') nav.method = method;
  nav.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  nav.redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  nav.new_window = new_window;
  nav.from_opened_window = popup_policies(web) != nullptr;
  // Any other navigation may be the view's own or a frame's: `main_frame` stays unknown then.
  if (own_redirect(web, action, target)) nav.main_frame = true;
  return nav;
}

// The address that answered with the redirect the view `web` is asked about: its main resource
// still names it then.
std::optional<std::string> redirect_source(WebKitWebView* web) {
  WebKitWebResource* step = webkit_web_view_get_main_resource(web);
  const gchar* uri = step != nullptr ? webkit_web_resource_get_uri(step) : nullptr;
  std::optional<Url> url = parse_url(uri != nullptr ? uri : "");
  if (!url) return std::nullopt;
  return url->without_fragment();
}

// Gives the navigation `nav` of the view `web`, numbered `view` in the press record, the press
// that started it, if any. The engine tells no load's first address when it starts, but each
// redirect's source.
void add_press(Shell& s, PressBinding& binding, WebKitWebView* web, Navigation& nav,
               std::uint64_t view) {
  std::optional<std::string> source;
  if (nav.main_frame.value_or(false)) source = redirect_source(web);
  const std::uint64_t newest = s.presses.newest ? s.presses.newest->input.serial : 0;
  const std::optional<UserInput> views = press_of(s.presses, view);
  bind_navigation(binding, nav, source, {newest, views ? views->serial : 0}, steady_clock_ms());
}

void follow_load(PressBinding& binding, WebKitLoadEvent event) {
  LoadChange change = LoadChange::kStarted;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      change = LoadChange::kCommitted;
      break;
    case WEBKIT_LOAD_FINISHED:
      change = LoadChange::kEnded;
      break;
    default:
      return;
  }
  load_changed(binding, change, steady_clock_ms());
}

Policies policies_of(const ViewRec& v) {
  return {v.builder.navigation_policy, v.builder.new_window_policy, v.builder.download_handler,
          !v.builder.file_drop};
}

WebKitNavigationAction* action_of(WebKitPolicyDecision* decision) {
  return webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

// Decides from the main loop, after the signal returned, on the navigation `nav` as the view told
// it when it asked; `alive` tells whether the asking view is still there to be asked, and
// `refused` is told of a navigation the policy refused.
gboolean decide_later(WebKitPolicyDecision* decision, std::optional<Navigation> nav,
                      const Policies& p, std::function<bool()> alive,
                      std::function<void(const Navigation&)> refused = nullptr) {
  g_object_ref(decision);
  later([decision, nav, policy = p.navigation, refuse_files = p.refuse_files, alive, refused] {
    // A view closed meanwhile is asked nothing: its policy would act under a label now gone.
    bool allowed = alive() && nav.has_value() && !(refuse_files && nav->url.scheme == "file") &&
                   (!policy || policy(*nav));
    if (allowed) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
      if (refused && nav) refused(*nav);
    }
    g_object_unref(decision);
  });
  return TRUE;
}

bool is_navigation(WebKitPolicyDecisionType type) {
  return type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
         type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
}

// WebKitGTK asks here for main-frame, sub-frame and new-window navigations alike; it offers no
// way to tell the first two apart, but for a redirect of the view's own load.
gboolean on_decide_policy(WebKitWebView* web, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (!is_navigation(type)) return FALSE;  // responses: WebKit's default
  auto& v = *static_cast<ViewRec*>(data);
  const Policies p = policies_of(v);
  if (!p.navigation && !p.refuse_files) return FALSE;
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  std::optional<Navigation> nav = navigation_of(web, action_of(decision), new_window);
  if (nav) add_press(*v.shell, v.binding, web, *nav, v.id);
  auto view = [s = v.shell, label = v.label, id = v.id] { return find_view(*s, label, id); };
  return decide_later(
      decision, std::move(nav), p, [view] { return view() != nullptr; },
      [view](const Navigation& refused) {
        if (ViewRec* now = view()) navigation_refused(now->binding, refused);
      });
}

// A window opened by a page whose own first load goes nowhere (handed to the system instead, a
// sign-in to the system browser say) would stay empty: it closes.
void close_if_empty(WebKitWebView* web, const Navigation& nav) {
  Popup* popup = popup_of(web);
  if (popup == nullptr) return;
  navigation_refused(popup->binding, nav);
  if (popup->committed || nav.new_window) return;
  if (nav.redirect && !nav.main_frame.value_or(false)) return;
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(web));
  if (GTK_IS_WINDOW(window)) gtk_widget_destroy(window);
}

gboolean on_popup_decide_policy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
  Popup* popup = popup_of(web);
  if (!is_navigation(type) || popup == nullptr) return FALSE;
  const Policies& p = popup->policies;
  if (!p.navigation && !p.refuse_files) return FALSE;
  std::optional<Navigation> nav = navigation_of(
      web, action_of(decision), type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  if (nav) add_press(*static_cast<Shell*>(data), popup->binding, web, *nav, popup->id);
  std::shared_ptr<GObject> kept(object(WEBKIT_WEB_VIEW(g_object_ref(web))), g_object_unref);
  return decide_later(
      decision, std::move(nav), p, [] { return true; },
      [kept](const Navigation& refused) { close_if_empty(WEBKIT_WEB_VIEW(kept.get()), refused); });
}

void on_popup_ready(WebKitWebView* web, gpointer data) {
  GtkWindow* window = GTK_WINDOW(data);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(web), &geometry);
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_set_default_size(window, geometry.width, geometry.height);
  }
  gtk_widget_show_all(GTK_WIDGET(window));
}

void on_popup_close(WebKitWebView* /*web*/, gpointer data) { gtk_widget_destroy(GTK_WIDGET(data)); }

// A window a page opened has no bridge to the program: its page prints nothing on its own.
gboolean on_popup_print(WebKitWebView* /*web*/, WebKitPrintOperation* /*operation*/,
                        gpointer /*data*/) {
  return TRUE;
}

void on_popup_title(GObject* web, GParamSpec* /*spec*/, gpointer data) {
  const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(web));
  gtk_window_set_title(GTK_WINDOW(data), title != nullptr ? title : "");
}

GtkWidget* create_popup(WebKitWebView* opener, Shell& s, const Policies& p,
                        PressBinding& opener_binding, WebKitNavigationAction* action);

GtkWidget* on_popup_create(WebKitWebView* web, WebKitNavigationAction* action, gpointer data) {
  Popup* popup = popup_of(web);
  if (popup == nullptr) return nullptr;
  return create_popup(web, *static_cast<Shell*>(data), popup->policies, popup->binding, action);
}

void on_popup_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer /*data*/) {
  Popup* popup = popup_of(web);
  if (popup == nullptr) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    popup->committed = true;
    forget_input(*popup->shell, popup->id);  // what was given for the document before
  }
  follow_load(popup->binding, event);
}

// The page gets the new view it asked for, in a plain window of its own. It is no labelled view
// of the program and has no bridge, but it keeps its opener's policies: what the opener may not
// load or open, its window may not either. They are told what its own page asks for.
GtkWidget* create_popup(WebKitWebView* opener, Shell& s, const Policies& p,
                        PressBinding& opener_binding, WebKitNavigationAction* action) {
  if (!p.new_window) return nullptr;
  std::optional<Navigation> nav = navigation_of(opener, action, true);
  if (!nav) return nullptr;
  nav->main_frame = true;
  // The press that asked for the window, if it did, goes on with the window's own first load.
  PressBinding binding = binding_for_window(opener_binding, nav->url, steady_clock_ms());
  if (binding.armed) {
    nav->pressed = binding.armed->press;
    nav->pressed->carried = false;  // asked for here, not carried yet
  }
  // Answered at once: WebKit needs the new view, or none, before this signal returns.
  if (p.new_window(*nav) != NewWindowAnswer::kAllow) return nullptr;
  GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                           webkit_web_view_get_settings(opener), nullptr));
  // A blank window is the page's to write into: it shows what the page writes.
  auto* popup = new Popup{&s, s.next_id++, p, std::move(binding), nav->url.scheme == "about"};
  s.opened_windows[popup->id] = WEBKIT_WEB_VIEW(web);
  g_object_set_data_full(object(web), kPopupKey, popup, [](gpointer data) {
    auto* gone = static_cast<Popup*>(data);
    gone->shell->opened_windows.erase(gone->id);
    forget_input(*gone->shell, gone->id);
    delete gone;
  });
  connect(web, "decide-policy", on_popup_decide_policy, &s);
  connect(web, "load-changed", on_popup_load_changed, nullptr);
  connect(web, "create", on_popup_create, &s);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), s.app);
  gtk_window_set_default_size(GTK_WINDOW(window), kPopupWidth, kPopupHeight);
  gtk_container_add(GTK_CONTAINER(window), web);
  connect(web, "ready-to-show", on_popup_ready, window);
  connect(web, "close", on_popup_close, window);
  connect(web, "print", on_popup_print, nullptr);
  connect(web, "notify::title", on_popup_title, window);
  return web;
}

GtkWidget* on_create(WebKitWebView* web, WebKitNavigationAction* action, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  return create_popup(web, *v.shell, policies_of(v), v.binding, action);
}

// A load given up for another one, or refused by a policy, is no failure to reach the page.
bool unreachable(const GError* error) {
  if (error == nullptr) return true;
  if (error->domain == WEBKIT_POLICY_ERROR) return false;
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

gboolean on_load_failed(WebKitWebView* /*web*/, WebKitLoadEvent event, gchar* /*uri*/,
                        GError* error, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  v.load_failed = true;
  // A load that never reached the page leaves one of our own pages in place, as other engines
  // do, and tells it: the start page explains and tries again from there. Anything else gets
  // WebKit's own error page.
  if (event != WEBKIT_LOAD_STARTED || !v.embedded_page) return FALSE;
  if (unreachable(error)) {
    later_for_view(v, [](ViewRec& kept) {
      static constexpr char kHook[] = "window.ovLoadFailed&&ovLoadFailed()";
      webkit_web_view_evaluate_javascript(kept.web, kHook, -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  auto& v = *static_cast<ViewRec*>(data);
  const gchar* uri = webkit_web_view_get_uri(web);
  follow_load(v.binding, event);
  if (event == WEBKIT_LOAD_COMMITTED) {
    std::optional<Url> url = parse_url(uri != nullptr ? uri : "");
    v.embedded_page = url && url->scheme == kAppScheme;
    forget_input(*v.shell, v.id);
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (event == WEBKIT_LOAD_STARTED) {
    v.load_failed = false;
  } else if (!v.load_failed) {
    v.last_finished_url = uri != nullptr ? uri : "";
    v.process_ends = 0;
  }
#ifdef OV_BENCH_MARKS
  // The benchmarks time the start-up up to the first finished load of a frame view (the main
  // one) and up to the first portal page finished in the content view; the memory bench counts
  // every portal page finished in a view shown to the user.
  static bool main_marked = false;
  static bool content_marked = false;
  if (event == WEBKIT_LOAD_FINISHED && !v.load_failed) {
    const char* what = nullptr;
    const bool portal_page = uri != nullptr && g_str_has_prefix(uri, "https:");
    if (!main_marked && v.frame) {
      main_marked = true;
      what = "main-loaded";
    } else if (!content_marked && v.label == "content" && portal_page) {
      content_marked = true;
      what = "content-loaded";
    } else if (!v.frame && v.builder.shown_to_user && portal_page) {
      what = "page-loaded";
    }
    if (what != nullptr) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::fprintf(stderr, "ov-mark %s %lld\n", what, now.tv_sec * 1000000000LL + now.tv_nsec);
    }
  }
#endif
  auto handler = v.builder.on_page_load;
  if (!handler) return;
  PageLoad load{v.label, uri != nullptr ? uri : "",
                event == WEBKIT_LOAD_STARTED ? LoadPhase::kStarted : LoadPhase::kFinished};
  later_for_view(v, [handler, load](ViewRec&) { handler(load); });
}

// Files dragged in from other programs. A view that keeps the shell's own handling of dropped
// files does not hand them to its page (nor lets WebKit open them).
bool carries_outside_uris(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag within our windows
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* it = gdk_drag_context_list_targets(context); it != nullptr; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == uri_list) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget* /*widget*/, GdkDragContext* context, gint /*x*/, gint /*y*/,
                        guint time, gpointer /*data*/) {
  if (!carries_outside_uris(context)) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* /*widget*/, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      guint time, gpointer /*data*/) {
  if (!carries_outside_uris(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

PressBinding* opened_window_binding(Shell& s, std::uint64_t id) {
  auto it = s.opened_windows.find(id);
  Popup* popup = it != s.opened_windows.end() ? popup_of(it->second) : nullptr;
  return popup != nullptr ? &popup->binding : nullptr;
}

std::uint64_t opened_window_id(WebKitWebView* web) {
  const Popup* popup = popup_of(web);
  return popup != nullptr ? popup->id : 0;
}

void carry_press_into(ViewRec& v, const Url& url, const UserInput& press) {
  carry_press(v.binding, url, press);
}

std::function<bool(DownloadEvent&)> popup_download_handler(WebKitWebView* web) {
  const Policies* p = popup_policies(web);
  return p != nullptr ? p->download : nullptr;
}

void connect_navigation(ViewRec& v) {
  connect(v.web, "decide-policy", on_decide_policy, &v);
  connect(v.web, "create", on_create, &v);
  connect(v.web, "load-failed", on_load_failed, &v);
  connect(v.web, "load-changed", on_load_changed, &v);
  if (v.builder.file_drop) {
    connect(v.web, "drag-motion", on_drag_motion, &v);
    connect(v.web, "drag-drop", on_drag_drop, &v);
  }
}

}  // namespace orvane::gtk
