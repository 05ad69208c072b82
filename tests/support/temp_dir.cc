#include "tests/support/temp_dir.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

fs::path source_dir() { return KORVEL_SOURCE_DIR; }

// A random name, created only if nothing has it yet (create_directory never reuses one), so
// the tests of one module may run in parallel. Portable: Windows has no mkdtemp.
TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "korvel-test-%08x%04x", random(), random() & 0xFFFFu);
    fs::path candidate = fs::temp_directory_path() / name;
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace test_support
