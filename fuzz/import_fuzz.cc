// libFuzzer target for the import document reader: the bytes are read as the import route
// reads a body (portfolio::parse_import_document), then imported into one store reused for every
// input (in /dev/shm when there is one, so commits cost no disk writes). An import either
// completes, with one account per record of `accounts`, or fails with an exception and leaves the
// store exactly as it was; no other outcome, crash or sanitizer report is allowed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "finance_lib/portfolio/data_file.h"
#include "finance_lib/store/db.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::chrono::sys_days TODAY{std::chrono::year{2025} / 1 / 31};

fs::path make_store() {
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string dir = (base / "korvel-import-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  fs::path db = fs::path(dir) / "finance.db";
  store::Db connection = store::get_db(db);
  store::init_db(connection);
  // Removed at exit; a crash leaves the directory behind for the post-mortem.
  static fs::path to_remove = dir;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(to_remove, ec);
  });
  return db;
}

const fs::path& db_path() {
  static const fs::path path = make_store();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json doc;
  try {
    doc = portfolio::parse_import_document(
        std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;  // the route answers 400 before the store is touched
  }
  // Only the imports below change the store, so its content is known between inputs.
  static Json content = portfolio::export_data(db_path(), TODAY);
  try {
    portfolio::import_document(db_path(), doc);
  } catch (const std::exception&) {
    if (portfolio::export_data(db_path(), TODAY) != content) __builtin_trap();
    return 0;
  }
  content = portfolio::export_data(db_path(), TODAY);
  if (content.at("accounts").size() != doc.at("accounts").size()) __builtin_trap();
  return 0;
}
