// Helpers shared by the tests of the routes over the store's data beside the accounts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"

namespace data_routes_test {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::chrono::sys_days ymd(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

inline std::int64_t count(const fs::path& db_path, const std::string& table) {
  store::Db db = store::get_db(db_path);
  store::Stmt stmt(db, "SELECT COUNT(*) FROM " + table);
  stmt.step();
  return stmt.column_int(0);
}

inline json get_json(httplib::Client& c, const std::string& path) {
  auto res = c.Get(path);
  if (!res || res->status != 200) {
    ADD_FAILURE() << "GET " << path << " failed";
    return nullptr;
  }
  return json::parse(res->body);
}

// The status of a POST of `body` as JSON, -1 when there was no answer.
inline int post_status(httplib::Client& c, const char* path, const std::string& body) {
  auto res = c.Post(path, body, "application/json");
  return res ? res->status : -1;
}

// The export without its date and without ids, child rows naming their account by its place.
inline json content(json doc) {
  doc.erase("exported_at");
  std::map<std::int64_t, std::int64_t> place;
  for (size_t i = 0; i < doc["accounts"].size(); ++i) {
    place[doc["accounts"][i]["id"].get<std::int64_t>()] = static_cast<std::int64_t>(i);
    doc["accounts"][i].erase("id");
  }
  for (const char* table : {"cashflows", "valuations", "holdings"}) {
    for (json& row : doc[table]) {
      row.erase("id");
      row["account_id"] = place.at(row["account_id"].get<std::int64_t>());
    }
  }
  for (const char* table : {"snapshots", "credit_scores", "contributions"}) {
    for (json& row : doc[table]) row.erase("id");
  }
  return doc;
}

}  // namespace data_routes_test
