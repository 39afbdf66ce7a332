// Keys and signatures made by the minisign program itself, in a temporary directory, for the
// tests of the update signature check. No private key is ever kept in the repository.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake/app_fixture.h"

namespace orvane::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// One key pair of minisign in `dir`, named `name`: `name.pub` and `name.key`.
struct SigningKey {
  std::filesystem::path pub;
  std::filesystem::path key;

  SigningKey(const std::filesystem::path& dir, const std::string& name)
      : pub(dir / (name + ".pub")), key(dir / (name + ".key")) {
    EXPECT_EQ(run("minisign -G -W -q -p " + quoted(pub) + " -s " + quoted(key) + " >/dev/null"), 0);
  }

  // The public-key setting: the base64 of the whole public-key file.
  std::string setting() const {
    std::filesystem::path out = pub.string() + ".b64";
    EXPECT_EQ(run("base64 -w0 " + quoted(pub) + " > " + quoted(out)), 0);
    return read_file(out);
  }

  // Signs `file` (extra minisign options in `options`, e.g. "-l") and returns the .minisig text.
  std::string sign(const std::filesystem::path& file, const std::string& options = "") const {
    std::filesystem::path sig = file.string() + ".minisig";
    std::filesystem::remove(sig);
    EXPECT_EQ(run("minisign -S -q " + options + " -s " + quoted(key) + " -m " + quoted(file) +
                  " </dev/null >/dev/null"),
              0);
    return read_file(sig);
  }
};

}  // namespace orvane::testing
