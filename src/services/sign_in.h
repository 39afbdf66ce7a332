// Sign-ins handed to the system browser and waiting for their return. A return is taken only
// for a hand-off this application made: any web page can open a deep link of our scheme, and
// would otherwise sign the user in with a code of its own choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "core/app.h"

namespace orvane {

// How long a hand-off waits for its return.
inline constexpr std::uint64_t kSignInWaitMs = 10 * 60 * 1000;
// Hand-offs kept at once; a newer one drops the oldest.
inline constexpr std::size_t kMaxPendingSignIns = 8;
// The file of the data folder that keeps them across a restart, and its largest size: room
// for the most entries at their longest, escaped.
inline constexpr std::string_view kSignInFileName = "sign-in.json";
inline constexpr std::size_t kMaxSignInFileBytes = 512 * 1024;

// Records a hand-off to `return_to` with the authorize request's `state`. Main thread; writes
// the file.
void record_sign_in(App& app, const Url& return_to, std::optional<std::string> state);

// The address a return link completes the sign-in at, consuming its hand-off: the one whose
// `state` equals the link's (its first `state` pair), else one made without a `state`. Nothing
// when no waiting hand-off matches. Main thread; writes the file when it consumes one.
std::optional<Url> take_sign_in_return(App& app, const Url& link);

}  // namespace orvane
