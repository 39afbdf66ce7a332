/*
 * Fetches one https address into memory with libcurl and blocks until the transfer ends. The
 * request's limits become options of a fresh handle, then curl hands each received piece to a
 * callback that enforces the size bound, collects the body and reports progress. The status and
 * size are checked again once curl is done.
 */
#include "services/https_get.h"

#include <curl/curl.h>

#include <memory>

namespace orvane {
namespace {

constexpr long kMaxRedirects = 4;
constexpr long kConnectTimeoutS = 30;
// Slower than 1 KiB/s for a whole minute: the server is gone.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;

// The static runs curl's global setup once, even with several threads calling, and keeps the
// result: after a failure each later download fails too.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// What the callback needs during one transfer. The pointers are borrowed; both targets outlive the
// blocking call that uses them. The body never grows past max_bytes, so the subtraction in the
// size check cannot wrap.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::uint64_t max_bytes = 0;
  const ChunkHandler* on_chunk = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Returning less than given ends the transfer with an error.
  if (status != 200 || n > t->max_bytes - t->body.size()) return 0;
  t->body.append(data, n);
  if (*t->on_chunk) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    // curl gives -1 for an unknown length, which reaches the handler as no total.
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    (*t->on_chunk)(n, total);
  }
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::optional<std::string> https_get(const HttpsGet& request, const ChunkHandler& on_chunk) {
  if (!curl_ready() || request.url.rfind("https://", 0) != 0) return std::nullopt;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  Transfer t{curl.get(), {}, request.max_bytes, &on_chunk};
  CURL* c = curl.get();
  // The chain stops at the first option that is refused, and then nothing is sent: a transfer must
  // not run without one of its limits.
  bool set =
      curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout_s)) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes)) ==
          CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK &&
      (request.ca_file.empty() ||
       curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK);
  if (!set || curl_easy_perform(c) != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Still needed after the callback's own check: an answer without a body, such as an empty 404,
  // never calls it and ends with CURLE_OK.
  if (status != 200) return std::nullopt;
  if (request.exact_size && t.body.size() != request.max_bytes) return std::nullopt;
  // A member is not moved on return by itself; without the move the whole body would be copied.
  return std::move(t.body);
}

}  // namespace orvane
