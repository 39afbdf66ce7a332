// Detached signatures in minisign's format, checked with libsodium. Only the prehashed form is
// accepted: the Ed25519 signature covers the BLAKE2b-512 digest of the file, and a second
// signature covers that signature followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The key of a public-key file given as the base64 of the whole file (its comment line and its
// key line); nothing when the text is not such a file.
std::optional<MinisignKey> minisign_key_from_setting(std::string_view base64_file);

// Whether `sig_file` (the text of a .minisig file) is a good signature of `data` by `key` whose
// trusted comment names exactly the file `file_name`, so that a signed release cannot be offered
// as another one (an older version, another platform's file).
bool minisign_verify(const MinisignKey& key, std::string_view sig_file, std::string_view data,
                     std::string_view file_name);

// The text of a signature file given as base64, as the update manifest carries it.
std::optional<std::string> signature_file_from_base64(std::string_view base64);

// Whether `name` holds `version` as a whole version: not as part of a longer number.
bool names_version(std::string_view name, std::string_view version);

}  // namespace orvane
