#include <cstdio>
#include <cstdlib>

#include "core/startup.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
  orvane::GtkPlatform platform(argc, argv);
  int code = orvane::run_app(platform);
  // Detached workers (the watch loop, preloading) may still run: end the process here rather than
  // run the static destructors under them. The shell has saved its state already.
  std::fflush(nullptr);
  std::_Exit(code);
}
