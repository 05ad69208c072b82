// Test support without the network or the service: the repository's root and temporary
// directories. Any module's tests may link it.
#pragma once

#include <filesystem>

namespace test_support {

// The repository's root, where `static/` lives.
std::filesystem::path source_dir();

// A fresh directory removed with everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

}  // namespace test_support
