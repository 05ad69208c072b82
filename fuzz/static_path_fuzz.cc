// libFuzzer target for the static path resolver. A small tree is made once in a temporary
// directory: the static root with files, a subdirectory and symbolic links that stay inside,
// lead out (relative, absolute, through the parent) or loop, beside a directory outside it and
// a sibling whose name starts with the root's name. The first byte picks how the root is
// spelled (plain, through "..", with a trailing slash, through a link), the rest is the
// decoded request path. Whatever the path, the result is refused or names an existing file or
// directory inside the root.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/static_files.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path base;                    // the temporary directory, canonical
  fs::path root;                    // base/static, canonical
  std::vector<fs::path> spellings;  // ways of naming the root
};

void write(const fs::path& file, std::string_view text) { std::ofstream(file) << text; }

Tree make_tree() {
  std::string dir = (fs::temp_directory_path() / "korvel-static-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  Tree t;
  t.base = fs::canonical(dir);
  t.root = t.base / "static";
  fs::create_directories(t.root / "sub" / "deeper");
  fs::create_directories(t.base / "outside");
  fs::create_directories(t.base / "static-twin");
  write(t.root / "index.html", "<p>home</p>");
  write(t.root / "lock.html", "<p>lock</p>");
  write(t.root / "app.js", "");
  write(t.root / "sub" / "index.html", "<p>sub</p>");
  write(t.root / "sub" / "deeper" / "a b%2e.txt", "a");
  write(t.base / "outside" / "secret.txt", "secret");
  write(t.base / "static-twin" / "secret.txt", "secret");
  write(t.base / "finance.db", "secret");
  fs::create_directory_symlink("sub", t.root / "to_sub");
  fs::create_directory_symlink("../outside", t.root / "to_outside");
  fs::create_directory_symlink(t.base / "outside", t.root / "to_outside_abs");
  fs::create_directory_symlink("..", t.root / "to_parent");
  fs::create_directory_symlink("../static-twin", t.root / "to_twin");
  fs::create_symlink("../finance.db", t.root / "db.js");
  fs::create_symlink("sub/deeper/../index.html", t.root / "via_dots.html");
  fs::create_symlink("loop", t.root / "loop");
  fs::create_symlink("missing", t.root / "dangling");
  fs::create_directory_symlink("static", t.base / "root_link");
  t.spellings = {t.root, t.base / "static" / "", t.base / "outside" / ".." / "static",
                 t.base / "root_link", fs::path(dir) / "static" / "sub" / ".."};
  static fs::path to_remove = t.base;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(to_remove, ec);
  });
  return t;
}

const Tree& tree() {
  static const Tree t = make_tree();
  return t;
}

bool inside(const fs::path& root, const fs::path& p) {
  const std::string r = root.string(), s = p.string();
  return s == r || (s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Tree& t = tree();
  const fs::path& root = t.spellings[data[0] % t.spellings.size()];
  std::string_view path(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<fs::path> got = app::resolve_static_path(root, path);
  if (!got) return 0;
  std::error_code ec;
  if (!fs::exists(*got, ec)) __builtin_trap();
  fs::path real = fs::canonical(*got, ec);
  if (ec || !inside(t.root, real) || !inside(t.root, *got)) __builtin_trap();
  return 0;
}
