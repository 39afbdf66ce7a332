// The file dialog: GTK's native chooser (the desktop's own through its portal when there is
// one), modal to its parent window. Its answer goes to the program on a thread of its own.
#include <cctype>
#include <memory>
#include <utility>

#include "platform/gtk/shell.h"

namespace orvane::gtk {

namespace {

struct PendingDialog {
  GtkFileChooserNative* chooser = nullptr;
  FileDialogAnswer on_answer;
};

// "*.[xX][lL][sS][xX]": GTK's patterns match case-sensitively, names on disk come in any case.
std::string any_case_pattern(const std::string& ext) {
  std::string out = "*.";
  for (char c : ext) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void answer_on_thread(FileDialogAnswer on_answer, std::optional<std::string> path) {
  // Without a thread to spare the answer is lost, which the program takes as a cancel.
  spawn([on_answer = std::move(on_answer), path = std::move(path)] { on_answer(path); }, 0);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = std::string(name);
      g_free(name);
    }
  }
  answer_on_thread(std::move(pending->on_answer), std::move(path));
  g_object_unref(pending->chooser);
  delete pending;
}

}  // namespace

void pick_file(Shell& s, FileDialogSpec spec, FileDialogAnswer on_answer) {
  WindowRec* parent = spec.parent_window.empty() ? nullptr : find_window(s, spec.parent_window);
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent != nullptr ? parent->window : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (chooser == nullptr) {
    answer_on_thread(std::move(on_answer), std::nullopt);
    return;
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, spec.filter_name.c_str());
  for (const std::string& ext : spec.extensions) {
    gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
  }
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
  auto* pending = new PendingDialog{chooser, std::move(on_answer)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace orvane::gtk
