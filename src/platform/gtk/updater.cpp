// The updater facility on Linux: the portable updater over the managed tree the running
// executable belongs to; a restart hands the single-instance name to the new version, which
// becomes `current` once it is up.
#include <gio/gio.h>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/shell.h"

namespace orvane {

using gtk::Shell;

namespace {

// The session bus name of the running instance: asks the bus to drop it, or to give it back.
bool call_bus(Shell& s, const char* method, GVariant* args) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(s.app));
  if (bus == nullptr) {
    g_variant_unref(g_variant_ref_sink(args));
    return true;  // no bus: no name to hand over
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_clear_error(&error);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

bool GtkPlatform::build_updater(const UpdaterSettings& settings, const std::string& version,
                                std::uint64_t timeout_s) {
  std::optional<InstallTree> tree = managed_install("/proc/self/exe", version);
  if (tree) remove_install_leftovers(*tree);
  std::lock_guard<std::mutex> lock(shell_->updater_mutex);
  shell_->install_tree = tree;
  shell_->updater_settings = settings;
  shell_->updater_connection.timeout_s = timeout_s;
  return tree.has_value() && !settings.endpoints.empty();
}

UpdateCheck GtkPlatform::check_update() {
  std::string endpoint;
  UpdaterConnection connection;
  std::string version;
  {
    std::lock_guard<std::mutex> lock(shell_->updater_mutex);
    if (!shell_->install_tree || !shell_->updater_settings) return {};
    endpoint = shell_->updater_settings->endpoints.front();
    connection = shell_->updater_connection;
    version = shell_->install_tree->running_version;
  }
  return fetch_manifest(endpoint, version, connection);
}

std::optional<std::string> GtkPlatform::download_update(const UpdateOffer& offer,
                                                        const UpdateChunkHandler& on_chunk) {
  UpdaterConnection connection;
  {
    std::lock_guard<std::mutex> lock(shell_->updater_mutex);
    connection = shell_->updater_connection;
  }
  return download_release(offer, connection, on_chunk);
}

bool GtkPlatform::verify_update(const UpdateOffer& offer, const std::string& bytes) {
  std::string pubkey;
  {
    std::lock_guard<std::mutex> lock(shell_->updater_mutex);
    if (!shell_->updater_settings) return false;
    pubkey = shell_->updater_settings->pubkey;
  }
  return verify_release(pubkey, offer, bytes);
}

bool GtkPlatform::install_update(const UpdateOffer& offer, const std::string& bytes) {
  std::optional<InstallTree> tree;
  {
    std::lock_guard<std::mutex> lock(shell_->updater_mutex);
    tree = shell_->install_tree;
  }
  return tree && install_release(*tree, offer, bytes);
}

bool GtkPlatform::restart_app() {
  std::optional<InstallTree> tree;
  {
    std::lock_guard<std::mutex> lock(shell_->updater_mutex);
    tree = shell_->install_tree;
  }
  if (!tree) return false;
  std::optional<std::filesystem::path> exe = pending_executable(*tree);
  bool started = exe && on_main(*shell_, [&] {
                   Shell& s = *shell_;
                   if (s.app == nullptr || s.ctx == nullptr) return false;
                   const char* id = s.ctx->bundle_id.c_str();
                   // The new process must find the name free to become the primary instance.
                   if (!call_bus(s, "ReleaseName", g_variant_new("(s)", id))) return false;
                   std::string path = exe->string();
                   gchar* argv[] = {path.data(), nullptr};
                   GError* error = nullptr;
                   bool spawned = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr,
                                                nullptr, nullptr, &error);
                   g_clear_error(&error);
                   if (!spawned) {
                     // This version keeps serving as the primary instance.
                     call_bus(s, "RequestName", g_variant_new("(su)", id, 4u /* do not queue */));
                     return false;
                   }
                   gtk::exit_application(s, 0);
                   return true;
                 });
  // A release that was not started is not installed: `current` never left this version.
  if (!started) drop_pending(*tree);
  return started;
}

void GtkPlatform::confirm_update() { confirm_pending("/proc/self/exe"); }

}  // namespace orvane
