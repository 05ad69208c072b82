#include "finance_lib/store/sample_data.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "finance_lib/store/db.h"

namespace store {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A list of whole numbers, sorted; nothing when `value` is anything else.
std::optional<std::vector<std::int64_t>> id_list(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const Json& id : *value) {
    if (!id.is_number_integer()) return std::nullopt;
    ids.push_back(id.get<std::int64_t>());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The record as written by `record_sample_data`; nothing when the file is missing or is not of
// that shape (a damaged record is no record, and the names decide).
std::optional<SampleIds> read_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  Json doc = Json::parse(buf.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto accounts = id_list(member(doc, "account_ids"));
  auto contributions = id_list(member(doc, "contribution_ids"));
  if (!accounts || !contributions) return std::nullopt;
  return SampleIds{std::move(*accounts), std::move(*contributions)};
}

// The ids of `table` (a fixed name, never user text) that are sample rows: those in `recorded`
// when there is a record, else those with a sample name. Ascending.
std::vector<std::int64_t> sample_rows(Db& db, const char* table,
                                      const std::vector<std::int64_t>* recorded) {
  std::vector<std::int64_t> ids;
  Stmt stmt(db, std::string("SELECT id, name FROM ") + table + " ORDER BY id");
  while (stmt.step()) {
    std::int64_t id = stmt.column_int(0);
    bool sample = recorded ? std::binary_search(recorded->begin(), recorded->end(), id)
                           : !stmt.is_null(1) && detail::has_sample_name(stmt.column_text(1));
    if (sample) ids.push_back(id);
  }
  return ids;
}

std::vector<std::int64_t> merged(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

}  // namespace

namespace detail {

bool has_sample_name(std::string_view name) {
  constexpr std::string_view WORD = "Demo";
  if (name.substr(0, WORD.size()) != WORD) return false;
  if (name.size() == WORD.size()) return true;
  char next = name[WORD.size()];
  bool word_char = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                   (next >= '0' && next <= '9') || next == '_';
  return !word_char;
}

}  // namespace detail

Json to_json(const SampleIds& ids) {
  Json out;
  out["account_ids"] = ids.account_ids;
  out["contribution_ids"] = ids.contribution_ids;
  return out;
}

SampleIds sample_data(const fs::path& data_dir, const fs::path& db_path) {
  std::optional<SampleIds> recorded = read_record(data_dir / detail::SAMPLE_FILE);
  Db db = get_db(db_path);
  SampleIds out;
  out.account_ids = sample_rows(db, "accounts", recorded ? &recorded->account_ids : nullptr);
  out.contribution_ids =
      sample_rows(db, "contributions", recorded ? &recorded->contribution_ids : nullptr);
  return out;
}

void record_sample_data(const fs::path& data_dir, const fs::path& db_path,
                        const SampleIds& seeded) {
  SampleIds known = sample_data(data_dir, db_path);
  SampleIds all{merged(std::move(known.account_ids), seeded.account_ids),
                merged(std::move(known.contribution_ids), seeded.contribution_ids)};
  fs::path path = data_dir / detail::SAMPLE_FILE;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << to_json(all).dump();
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  restrict_to_owner(path);
}

}  // namespace store
