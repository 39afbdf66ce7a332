// One HTTPS download for the updater, bounded in time and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Called for each received chunk with its length and the answer's "Content-Length" when the
// server sent one.
using ChunkHandler = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

struct HttpsGet {
  std::string url;
  std::uint64_t max_bytes = 0;    // more is cut off and fails
  std::uint64_t timeout_s = 900;  // the whole exchange
  bool exact_size = false;        // fewer than max_bytes fails too
  std::string ca_file;            // empty: the system's trusted authorities
};

// Redirects (a few at most) are followed over https only; only status 200 counts. The body, or
// nothing on any failure.
std::optional<std::string> https_get(const HttpsGet& request, const ChunkHandler& on_chunk = {});

}  // namespace orvane
