// Downloads: each is offered to its view's download handler, which may move or refuse it. A
// download lands in the Downloads folder under a name no other file has, nor the temporary name
// WebKit first writes it under, and the program is told when it is written.
#include <glib/gstdio.h>

#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"
#include "services/download_names.h"

namespace orvane::gtk {
namespace {

constexpr const char* kTrackKey = "ov-download";
// WebKit writes a download under its name with this added, then renames it. A file already
// there it first moves aside to that name with "~" added, replacing any file of that name.
constexpr std::string_view kPartSuffix = ".wkdownload";

struct Track {
  std::function<bool(DownloadEvent&)> handler;
  std::string url;
  std::string reserved;  // the empty file that holds our name until WebKit writes there
  bool refused = false;
  bool failed = false;
};

Track* track_of(WebKitDownload* download) {
  return static_cast<Track*>(g_object_get_data(object(download), kTrackKey));
}

std::string download_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string path = dir != nullptr ? dir : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(path.c_str(), 0755);
  return path;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer /*data*/) {
  Track* track = track_of(download);
  if (track == nullptr) return FALSE;
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kRequested;
  event.url = track->url;
  event.path =
      reserve_download_path(download_dir(), suggested != nullptr ? suggested : "", kPartSuffix);
  track->reserved = event.path;
  // Answered from the main loop; the download waits until then.
  g_object_ref(download);
  later([download, event]() mutable {
    Track* now = track_of(download);
    if (now != nullptr && now->handler(event) && !event.path.empty()) {
      // Only the file we reserved for it may be written over, never one that was there before.
      webkit_download_set_allow_overwrite(download, event.path == now->reserved);
      webkit_download_set_destination(download, event.path.c_str());
    } else {
      if (now != nullptr) now->refused = true;
      webkit_download_cancel(download);
    }
    g_object_unref(download);
  });
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer /*data*/) {
  Track* track = track_of(download);
  if (track == nullptr) return;
  track->failed = true;
  // Our empty placeholder goes; what WebKit wrote there itself it removes on failure.
  if (!track->reserved.empty()) {
    GStatBuf st;
    if (g_stat(track->reserved.c_str(), &st) == 0 && st.st_size == 0) {
      g_remove(track->reserved.c_str());
    }
  }
  if (!track->refused) g_message("download of %s failed: %s", track->url.c_str(), error->message);
}

void on_finished(WebKitDownload* download, gpointer /*data*/) {
  Track* track = track_of(download);
  if (track == nullptr || track->refused) return;
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kFinished;
  event.url = track->url;
  const gchar* destination = webkit_download_get_destination(download);
  event.path = destination != nullptr ? destination : "";
  event.success = !track->failed;
  later([handler = track->handler, event]() mutable { handler(event); });
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                         gpointer /*data*/) {
  WebKitWebView* web = webkit_download_get_web_view(download);
  ViewRec* v = web != nullptr ? view_of(web) : nullptr;
  std::function<bool(DownloadEvent&)> handler;
  if (v != nullptr) {
    handler = v->builder.download_handler;
  } else if (web != nullptr) {
    handler = popup_download_handler(web);
  }
  if (!handler) {
    webkit_download_cancel(download);  // no handler: downloads are refused
    return;
  }
  auto* track = new Track;
  track->handler = std::move(handler);
  const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  track->url = uri != nullptr ? uri : "";
  g_object_set_data_full(object(download), kTrackKey, track,
                         [](gpointer data) { delete static_cast<Track*>(data); });
  connect(download, "decide-destination", on_decide_destination, nullptr);
  connect(download, "failed", on_failed, nullptr);
  connect(download, "finished", on_finished, nullptr);
}

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
  gchar* folder = static_cast<gchar*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else {
    // No file manager answers the show-items call: its folder, at least.
    g_error_free(error);
    g_app_info_launch_default_for_uri_async(folder, nullptr, nullptr, nullptr, nullptr);
  }
  g_free(folder);
}

}  // namespace

void reveal_file(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* folder = g_filename_to_uri(dir, nullptr, nullptr);
  g_free(dir);
  if (uri == nullptr || folder == nullptr) {
    g_free(uri);
    g_free(folder);
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    g_app_info_launch_default_for_uri_async(folder, nullptr, nullptr, nullptr, nullptr);
    g_free(folder);
  } else {
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, on_show_items_done, folder);
    g_object_unref(bus);
  }
  g_free(uri);
}

void handle_downloads(Shell& /*s*/, WebKitWebContext* context) {
  connect(context, "download-started", on_download_started, nullptr);
}

}  // namespace orvane::gtk
