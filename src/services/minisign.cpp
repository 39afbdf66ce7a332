/*
 * Checks that a downloaded file was signed by a known key and is the file it claims to be. The key
 * setting and the signature text both go through strict base64 decoding and line splitting before
 * their fixed byte layouts are read. Verification then goes from the file's digest to the trusted
 * comment and last to the file name in that comment, and the first mismatch ends it with a
 * refusal. Apart from libsodium's one-time setup no state is kept between calls.
 */
#include "services/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Far above what minisign writes: a comment line holds at most a few kilobytes.
constexpr std::size_t kMaxSignatureFile = 16 * 1024;
// Two bytes of algorithm, eight of key id, then the Ed25519 signature: 74 in all. A key has the
// same head before its 32 bytes, 42 in all.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kKeyBytes = 2 + 8 + 32;

bool sodium_ready() {
  // sodium_init gives 1 when the library was already set up, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard base64 with padding and nothing else; nothing when it does not decode to `size`
// bytes (0: any size).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::size_t size = 0) {
  if (text.empty()) return std::nullopt;
  // Four characters carry three bytes, and the extra three cover the rounding: 56 characters get
  // room for 45 bytes and decode to the 42 of a key.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and reports success, so
  // the end must be compared with the text's own. No characters are set to be ignored, so even a
  // line break inside is refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || (size != 0 && len != size)) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Lines split at "\n", each without a trailing "\r"; a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the `file:` field of a trusted comment (fields are separated by tabs).
std::optional<std::string_view> comment_file(std::string_view comment) {
  // Only the start of a field is tested, and the first match wins: "timestamp:1\tfile:app.zip"
  // gives "app.zip".
  while (true) {
    std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.substr(0, 5) == "file:") return field.substr(5);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace

bool names_version(std::string_view name, std::string_view version) {
  if (version.empty()) return false;
  // A rejected match does not end the search: in "11.2.3-1.2.3" the first "1.2.3" follows a digit,
  // but the second stands alone.
  for (std::size_t at = name.find(version); at != std::string_view::npos;
       at = name.find(version, at + 1)) {
    std::size_t end = at + version.size();
    bool clean_start = at == 0 || (!is_digit(name[at - 1]) && name[at - 1] != '.');
    // A dot after the version is fine unless a digit follows it: "1.2.3" is found in
    // "app-1.2.3.zip" but not in "app-1.2.3.4.zip".
    bool clean_end = end == name.size() ||
                     (!is_digit(name[end]) &&
                      !(name[end] == '.' && end + 1 < name.size() && is_digit(name[end + 1])));
    if (clean_start && clean_end) return true;
  }
  return false;
}

std::optional<std::string> signature_file_from_base64(std::string_view base64) {
  // The size bound is scaled to base64, four characters for three bytes plus room for padding, and
  // is tested before anything is allocated.
  if (!sodium_ready() || base64.size() > kMaxSignatureFile * 4 / 3 + 4) return std::nullopt;
  auto bytes = decode_base64(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<MinisignKey> minisign_key_from_setting(std::string_view base64_file) {
  if (!sodium_ready() || base64_file.size() > 4096) return std::nullopt;
  auto file = decode_base64(base64_file);
  if (!file) return std::nullopt;
  std::string text(file->begin(), file->end());
  auto lines = lines_of(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  auto raw = decode_base64(lines[1], kKeyBytes);
  // Keys are marked "Ed" even when they make prehashed signatures; the signatures carry the "ED".
  if (!raw || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.public_key.begin());
  return key;
}

bool minisign_verify(const MinisignKey& key, std::string_view sig_file, std::string_view data,
                     std::string_view file_name) {
  if (!sodium_ready() || sig_file.size() > kMaxSignatureFile) return false;
  auto lines = lines_of(sig_file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // over that comment. The untrusted one is checked for its prefix only, as no signature covers
  // it.
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return false;
  }
  auto sig = decode_base64(lines[1], kSignatureBytes);
  auto global = decode_base64(lines[3], crypto_sign_BYTES);
  // "ED" is the prehashed form; the legacy "Ed" signs the whole file and is refused.
  if (!sig || !global || (*sig)[0] != 'E' || (*sig)[1] != 'D' ||
      !std::equal(key.id.begin(), key.id.end(), sig->begin() + 2)) {
    return false;
  }
  // Skips the algorithm and key id; the length check above guarantees 64 bytes from here.
  const std::uint8_t* signature = sig->data() + 10;

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.public_key.data()) !=
      0) {
    return false;
  }

  std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed bytes are the raw 64-byte signature followed directly by the comment without its
  // prefix or line ending. This ties the comment to this file's signature, so one from another
  // release does not fit.
  std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return false;
  }
  // The comment is read only now that its signature holds. An empty expected name is refused, or
  // an empty "file:" field would match it.
  auto file = comment_file(comment);
  return file && !file_name.empty() && *file == file_name;
}

}  // namespace orvane
