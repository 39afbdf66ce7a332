// The baseline for the benchmarks: the least a WebKitGTK program does to show the chrome page and
// portal pages. One 1280x840 window, one web view with the chrome page served from the embedded
// table through an ovapp scheme of its own, in a sandboxed context like the application's. It
// writes the marks the application writes when built with OV_BENCH_MARKS, on stderr:
// "ov-mark main-loaded <CLOCK_MONOTONIC ns>" when the chrome page has loaded, and
// "ov-mark content-loaded <ns>" when the first content view has loaded its first https page.
//
//   minimal_webview [--extra-views] [--no-sandbox] [--view URL]... [--watch URL] [--stdin-views]
//
// --extra-views adds what the application's set-up adds next to its frame view: a content view
// that goes to the portal through index.html, and a 1x1 view on the portal (bench/startup).
// --view adds a content view on URL below the toolbar and right of the rail; the first one shows.
// --watch adds a 1x1 view on URL once the first content view has loaded, as the application
// adds its watch view; it writes "ov-mark watch-loaded <ns>" when that view has loaded.
// --stdin-views reads one URL per line from stdin and shows a new content view on it, in place of
// the one shown; each writes "ov-mark view-loaded <ns>" when it has loaded its first page. A line
// "go URL" loads URL in the content view shown; "show URL" shows again the content view first
// opened on URL and writes "ov-mark shown <ns>" (bench/memory). Every https page a content view
// finishes writes "ov-mark page-loaded <ns>".
// --no-sandbox leaves WebKit's sandbox off, to see what it costs.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.h"
#include "core/config.h"
#include "frame/views.h"
#include "platform/gtk/gobj.h"

namespace {

using orvane::gtk::connect;

struct Program {
  WebKitWebContext* context = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* stack = nullptr;
  std::string watch_url;
  GtkWidget* first = nullptr;  // with --shared, every later portal view is related to it
  bool shared = false;
};

Program program;

void mark(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "ov-mark %s %lld\n", what, now.tv_sec * 1000000000LL + now.tv_nsec);
}

void on_request(WebKitURISchemeRequest* request, gpointer /*data*/) {
  const gchar* path_text = webkit_uri_scheme_request_get_path(request);
  std::string path = path_text != nullptr ? path_text : "";
  std::optional<std::string> body = orvane::serve_asset(orvane::embedded_assets(), path);
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* data = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      data->data(), data->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  std::string_view type = orvane::content_type_for(path);
  std::string mime(type.substr(0, type.find(';')));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A mark written at a view's first finished load (of an https page, for a portal view), once.
struct FirstLoad {
  const char* mark;
  bool https_only;
  void (*then)() = nullptr;
  bool done = false;
};

void on_first_load(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  auto& first = *static_cast<FirstLoad*>(data);
  const gchar* uri = webkit_web_view_get_uri(web);
  if (first.done || event != WEBKIT_LOAD_FINISHED || uri == nullptr) return;
  if (first.https_only && !g_str_has_prefix(uri, "https:")) return;
  first.done = true;
  mark(first.mark);
  if (first.then != nullptr) first.then();
}

void mark_first_load(GtkWidget* web, FirstLoad first) {
  connect(web, "load-changed", on_first_load, new FirstLoad(first));  // kept while the program runs
}

GtkWidget* new_view(const std::string& url, const std::string& script) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!script.empty()) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  GtkWidget* web =
      program.shared && program.first != nullptr
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", program.first,
                                    "user-content-manager", content, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", program.context,
                                    "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (program.first == nullptr) program.first = web;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), url.c_str());
  return web;
}

GtkWidget* placed(GtkWidget* child, int x, int y, int width, int height) {
  gtk_widget_set_halign(child, GTK_ALIGN_START);
  gtk_widget_set_valign(child, GTK_ALIGN_START);
  gtk_widget_set_margin_start(child, x);
  gtk_widget_set_margin_top(child, y);
  gtk_widget_set_size_request(child, width, height);
  return child;
}

void add_watch_view() {
  if (program.watch_url.empty()) return;
  GtkWidget* watch = placed(new_view(program.watch_url, ""), 0, 0, 1, 1);
  mark_first_load(watch, {"watch-loaded", true});
  gtk_overlay_add_overlay(GTK_OVERLAY(program.overlay), watch);
  gtk_widget_show(watch);
  program.watch_url.clear();
}

void on_page_load(WebKitWebView* web, WebKitLoadEvent event, gpointer /*data*/) {
  const gchar* uri = webkit_web_view_get_uri(web);
  if (event == WEBKIT_LOAD_FINISHED && uri != nullptr && g_str_has_prefix(uri, "https:")) {
    mark("page-loaded");
  }
}

// The content views sit in a stack: the one shown is mapped, the others are not.
GtkWidget* add_content_view(const std::string& url) {
  GtkWidget* web = new_view(url, "");
  connect(web, "load-changed", on_page_load, nullptr);
  gtk_widget_show(web);
  gtk_stack_add_named(GTK_STACK(program.stack), web, url.c_str());
  return web;
}

gboolean on_stdin(GIOChannel* channel, GIOCondition /*condition*/, gpointer /*data*/) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_free(line);
    return FALSE;
  }
  std::string url(line, length);
  g_free(line);
  while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
  if (url.empty()) return TRUE;
  GtkStack* stack = GTK_STACK(program.stack);
  if (url.starts_with("go ")) {
    GtkWidget* shown = gtk_stack_get_visible_child(stack);
    if (shown != nullptr) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(shown), url.c_str() + 3);
    return TRUE;
  }
  if (url.starts_with("show ")) {
    if (GtkWidget* named = gtk_stack_get_child_by_name(stack, url.c_str() + 5)) {
      gtk_stack_set_visible_child(stack, named);
      mark("shown");
    }
    return TRUE;
  }
  GtkWidget* web = add_content_view(url);
  mark_first_load(web, {"view-loaded", false});
  gtk_stack_set_visible_child(stack, web);
  return TRUE;
}

void on_destroy(GtkWidget* /*window*/, gpointer /*data*/) { gtk_main_quit(); }

}  // namespace

int main(int argc, char** argv) {
  bool extra_views = false;
  bool sandbox = true;
  bool stdin_views = false;
  std::vector<std::string> views;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--extra-views") {
      extra_views = true;
    } else if (arg == "--no-sandbox") {
      sandbox = false;
    } else if (arg == "--shared") {
      program.shared = true;
    } else if (arg == "--stdin-views") {
      stdin_views = true;
    } else if (arg == "--view" && i + 1 < argc) {
      views.emplace_back(argv[++i]);
    } else if (arg == "--watch" && i + 1 < argc) {
      program.watch_url = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--extra-views] [--no-sandbox] [--view URL]... [--watch URL] "
                   "[--stdin-views]\n",
                   argv[0]);
      return 2;
    }
  }
  gtk_init(&argc, &argv);

  program.context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(program.context, sandbox ? TRUE : FALSE);
  const std::string scheme(orvane::kAppScheme);
  webkit_web_context_register_uri_scheme(program.context, scheme.c_str(), on_request, nullptr,
                                         nullptr);
  // A secure context, as under the application, so the page has the same web features.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(program.context), scheme.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  connect(window, "destroy", on_destroy, nullptr);

  GtkWidget* web =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", program.context, nullptr));
  mark_first_load(web, {"main-loaded", false});
  // Loaded before the other views start theirs, as in the application's set-up.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), orvane::app_page_url("/chrome.html").c_str());
  program.overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(program.overlay), web);
  if (extra_views) {
    gtk_overlay_add_overlay(
        GTK_OVERLAY(program.overlay),
        placed(new_view(orvane::app_page_url("/index.html"), orvane::start_script("")), 68, 44,
               1212, 770));
    gtk_overlay_add_overlay(GTK_OVERLAY(program.overlay),
                            placed(new_view(orvane::portal_root_url(), ""), 0, 0, 1, 1));
  }
  if (!views.empty() || stdin_views) {
    // Right of the rail and below the toolbar, as the application lays out its content view.
    program.stack = placed(gtk_stack_new(), 68, 44, 1212, 770);
    gtk_overlay_add_overlay(GTK_OVERLAY(program.overlay), program.stack);
    for (std::size_t i = 0; i < views.size(); ++i) {
      GtkWidget* view = add_content_view(views[i]);
      if (i == 0) mark_first_load(view, {"content-loaded", true, add_watch_view});
    }
  }
  if (stdin_views) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), program.overlay);
  gtk_widget_show_all(window);

  gtk_main();
  g_object_unref(program.context);
  return 0;
}
