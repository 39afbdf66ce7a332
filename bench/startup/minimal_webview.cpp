// The baseline for bench/startup: the least a WebKitGTK program does to show the chrome page.
// One 1280x840 window, one web view, the page served from the embedded table through an ovapp
// scheme of its own, in a sandboxed context like the application's. It writes the mark the
// application writes when built with OV_BENCH_MARKS: "ov-mark main-loaded <CLOCK_MONOTONIC ns>".
//
//   minimal_webview [--extra-views] [--no-sandbox]
//
// --extra-views adds what the application's set-up adds next to its frame view: a content view
// that goes to the portal through index.html, and a 1x1 view on the portal.
// --no-sandbox leaves WebKit's sandbox off, to see what it costs.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/assets.h"
#include "core/config.h"
#include "frame/views.h"
#include "platform/gtk/gobj.h"

namespace {

using orvane::gtk::connect;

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

void on_load_changed(WebKitWebView* /*web*/, WebKitLoadEvent event, gpointer /*data*/) {
  static bool marked = false;
  if (marked || event != WEBKIT_LOAD_FINISHED) return;
  marked = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "ov-mark main-loaded %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
}

void on_destroy(GtkWidget* /*window*/, gpointer /*data*/) { gtk_main_quit(); }

GtkWidget* child_view(WebKitWebContext* context, int x, int y, int width, int height,
                      const std::string& url, const std::string& script) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!script.empty()) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, nullptr));
  g_object_unref(content);
  gtk_widget_set_halign(web, GTK_ALIGN_START);
  gtk_widget_set_valign(web, GTK_ALIGN_START);
  gtk_widget_set_margin_start(web, x);
  gtk_widget_set_margin_top(web, y);
  gtk_widget_set_size_request(web, width, height);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), url.c_str());
  return web;
}

}  // namespace

int main(int argc, char** argv) {
  bool extra_views = false;
  bool sandbox = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--extra-views") {
      extra_views = true;
    } else if (arg == "--no-sandbox") {
      sandbox = false;
    } else {
      std::fprintf(stderr, "usage: %s [--extra-views] [--no-sandbox]\n", argv[0]);
      return 2;
    }
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, sandbox ? TRUE : FALSE);
  const std::string scheme(orvane::kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
  // A secure context, as under the application, so the page has the same web features.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  connect(window, "destroy", on_destroy, nullptr);

  GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  connect(web, "load-changed", on_load_changed, nullptr);
  // Loaded before the other views start theirs, as in the application's set-up.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), orvane::app_page_url("/chrome.html").c_str());
  if (extra_views) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), web);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), child_view(context, 68, 44, 1212, 770,
                                                             orvane::app_page_url("/index.html"),
                                                             orvane::start_script("")));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay),
                            child_view(context, 0, 0, 1, 1, orvane::portal_root_url(), ""));
    gtk_container_add(GTK_CONTAINER(window), overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(window), web);
  }
  gtk_widget_show_all(window);

  gtk_main();
  g_object_unref(context);
  return 0;
}
