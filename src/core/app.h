// The application handle that every handler receives.
#pragma once

#include "core/config.h"
#include "core/state.h"
#include "platform/platform.h"

namespace orvane {

struct App {
  Platform& platform;
  State& state;
  const AppContext& ctx;
};

}  // namespace orvane
