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
  SampleIds ids{std::move(*accounts), std::move(*contributions), {}, std::nullopt};
  // Records written before scores and snapshots were kept lack these; they mean none.
  if (auto scores = id_list(member(doc, "credit_score_ids"))) ids.credit_score_ids = *scores;
  const Json* from = member(doc, "snapshots_from");
  if (from && from->is_string()) ids.snapshots_from = from->get<std::string>();
  return ids;
}

// The ids of `table` (a fixed name) that are in `recorded` and still exist. Ascending.
std::vector<std::int64_t> existing_rows(Db& db, const char* table,
                                        const std::vector<std::int64_t>& recorded) {
  std::vector<std::int64_t> ids;
  Stmt stmt(db, std::string("SELECT id FROM ") + table + " ORDER BY id");
  while (stmt.step()) {
    std::int64_t id = stmt.column_int(0);
    if (std::binary_search(recorded.begin(), recorded.end(), id)) ids.push_back(id);
  }
  return ids;
}

Json record_json(const SampleIds& ids) {
  Json out = to_json(ids);
  out["credit_score_ids"] = ids.credit_score_ids;
  if (ids.snapshots_from) out["snapshots_from"] = *ids.snapshots_from;
  return out;
}

void write_record(const fs::path& data_dir, const SampleIds& ids) {
  fs::path path = data_dir / detail::SAMPLE_FILE;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << record_json(ids).dump();
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  restrict_to_owner(path);
}

// Deletes the rows of `table` (a fixed name) with the given ids; how many went.
std::int64_t delete_rows(Db& db, const char* table, const std::vector<std::int64_t>& ids) {
  std::int64_t removed = 0;
  Stmt stmt(db, std::string("DELETE FROM ") + table + " WHERE id = ?1");
  for (std::int64_t id : ids) {
    stmt.bind(1, id).run();
    removed += db.changes();
    stmt.reset();
  }
  return removed;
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
  if (recorded) {
    out.credit_score_ids = existing_rows(db, "credit_scores", recorded->credit_score_ids);
    out.snapshots_from = recorded->snapshots_from;
  }
  return out;
}

Json to_json(const SampleRemoval& removed) {
  Json out;
  out["accounts"] = removed.accounts;
  out["contributions"] = removed.contributions;
  out["credit_scores"] = removed.credit_scores;
  out["snapshots"] = removed.snapshots;
  return out;
}

SampleRemoval remove_sample_data(const fs::path& data_dir, const fs::path& db_path) {
  SampleIds samples = sample_data(data_dir, db_path);
  SampleRemoval removed;
  Db db = get_db(db_path);
  db.begin();
  // Holdings, valuations and cash flows go with their account through the cascade.
  removed.accounts = delete_rows(db, "accounts", samples.account_ids);
  removed.contributions = delete_rows(db, "contributions", samples.contribution_ids);
  removed.credit_scores = delete_rows(db, "credit_scores", samples.credit_score_ids);
  if (samples.snapshots_from) {
    Stmt(db, "DELETE FROM snapshots WHERE date >= ?1").bind(1, *samples.snapshots_from).run();
    removed.snapshots = db.changes();
  }
  db.commit();
  write_record(data_dir, SampleIds{});
  return removed;
}

void record_sample_data(const fs::path& data_dir, const fs::path& db_path,
                        const SampleIds& seeded) {
  SampleIds known = sample_data(data_dir, db_path);
  SampleIds all{merged(std::move(known.account_ids), seeded.account_ids),
                merged(std::move(known.contribution_ids), seeded.contribution_ids),
                merged(std::move(known.credit_score_ids), seeded.credit_score_ids),
                known.snapshots_from ? known.snapshots_from : seeded.snapshots_from};
  if (known.snapshots_from && seeded.snapshots_from) {
    all.snapshots_from = std::min(*known.snapshots_from, *seeded.snapshots_from);
  }
  write_record(data_dir, all);
}

}  // namespace store
