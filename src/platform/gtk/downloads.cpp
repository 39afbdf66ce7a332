// Downloads: each is offered to its view's download handler, which may move or refuse it.
#include "platform/gtk/gobj.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

constexpr const char* kTrackKey = "ov-download";

struct Track {
  std::function<bool(DownloadEvent&)> handler;
  std::string url;
  bool refused = false;
  bool failed = false;
};

Track* track_of(WebKitDownload* download) {
  return static_cast<Track*>(g_object_get_data(object(download), kTrackKey));
}

std::string download_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir != nullptr) return dir;
  return std::string(g_get_home_dir()) + "/Downloads";
}

std::string proposed_path(const gchar* suggested) {
  // Only the last part of the server's name: it must not lead out of the directory.
  std::string name = "download";
  if (suggested != nullptr && suggested[0] != '\0') {
    gchar* base = g_path_get_basename(suggested);
    if (base[0] != '\0' && g_strcmp0(base, ".") != 0 && g_strcmp0(base, "..") != 0 &&
        g_strcmp0(base, "/") != 0) {
      name = base;
    }
    g_free(base);
  }
  return download_dir() + "/" + name;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer /*data*/) {
  Track* track = track_of(download);
  if (track == nullptr) return FALSE;
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kRequested;
  event.url = track->url;
  event.path = proposed_path(suggested);
  // Answered from the main loop; the download waits until then.
  g_object_ref(download);
  later([download, event]() mutable {
    Track* now = track_of(download);
    if (now != nullptr && now->handler(event) && !event.path.empty()) {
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
  if (v == nullptr || !v->builder.download_handler) {
    webkit_download_cancel(download);  // no handler: downloads are refused
    return;
  }
  auto* track = new Track;
  track->handler = v->builder.download_handler;
  const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  track->url = uri != nullptr ? uri : "";
  g_object_set_data_full(object(download), kTrackKey, track,
                         [](gpointer data) { delete static_cast<Track*>(data); });
  connect(download, "decide-destination", on_decide_destination, nullptr);
  connect(download, "failed", on_failed, nullptr);
  connect(download, "finished", on_finished, nullptr);
}

}  // namespace

void handle_downloads(Shell& /*s*/, WebKitWebContext* context) {
  connect(context, "download-started", on_download_started, nullptr);
}

}  // namespace orvane::gtk
