// The one WebKit context of the application: shared by every view, so a sign-in in one is a
// sign-in in all, with its website data kept on disk and its web processes sandboxed.
#include <glib/gstdio.h>

#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

WebKitWebsiteDataManager* data_manager() {
  std::optional<std::string> data = data_dir();
  if (!data) return webkit_website_data_manager_new_ephemeral();  // no home: nothing to keep
  std::string data_base = *data + "/webkit";
  std::string cache_base = cache_dir().value_or(*data + "/cache") + "/webkit";
  g_mkdir_with_parents(data_base.c_str(), 0700);
  g_mkdir_with_parents(cache_base.c_str(), 0700);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_base.c_str(),
                                      "base-cache-directory", cache_base.c_str(), nullptr);
  // Cookies are kept only in memory unless given a file.
  std::string cookies = data_base + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return manager;
}

// A render node is what a GPU gives; without one (or when told to), GL is a software rasterizer.
bool gpu_available() {
  const gchar* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software != nullptr && software[0] != '\0' && g_strcmp0(software, "0") != 0) return false;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const gchar* name = found ? nullptr : g_dir_read_name(dir)) {
    found = g_str_has_prefix(name, "renderD");
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

void choose_painting() {
  // Without a GPU the engine's GPU painting runs on a software rasterizer, which costs each view
  // tens of megabytes and more time than painting on the CPU. Web processes read this once, at
  // their start; a value the user gave stays.
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (g_getenv(kCpuPainting) == nullptr && !gpu_available()) g_setenv(kCpuPainting, "1", FALSE);
}

void create_web_context(Shell& s) {
  WebKitWebsiteDataManager* manager = data_manager();
  s.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Before any web process exists; a later call is fatal.
  webkit_web_context_set_sandbox_enabled(s.web_context, TRUE);
  register_app_scheme(s, s.web_context);
  handle_downloads(s, s.web_context);
}

}  // namespace orvane::gtk
