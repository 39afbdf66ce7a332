#include <cstdio>
#include <cstdlib>

#include "core/startup.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
  orvane::GtkPlatform platform(argc, argv);
  int code = orvane::run_app(platform);
  // Detached workers (the watch loop, preloading) may still hold the shared record; end the
  // process here rather than unwind it under them. The shell has saved its state already.
  std::fflush(nullptr);
  std::_Exit(code);
}
