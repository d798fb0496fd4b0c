// tests/src/golden.hpp - the golden files beside this header, read whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace corvane_test {

/// The bytes of tests/src/golden/{name}; empty when the file cannot be read.
inline std::string read_golden(std::string_view name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace corvane_test
