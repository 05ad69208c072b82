// The real service under requests from several threads at once: concurrent writers lose
// nothing, and readers running beside an import see the store wholly before or wholly after it.
// Built also with ThreadSanitizer (KORVEL_TSAN), so a data race in the service fails the run.
// Worker threads only record what they saw; every assertion runs on the test's own thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "finance_lib/store/db.h"
#include "tests/support/test_service.h"

namespace {

using nlohmann::json;
using test_support::TestService;
using test_support::without_demo_data;

constexpr int THREADS = 8;

std::int64_t count_rows(const std::filesystem::path& db_path, const std::string& table) {
  store::Db db = store::get_db(db_path);
  store::Stmt stmt(db, "SELECT COUNT(*) FROM " + table);
  stmt.step();
  return stmt.column_int(0);
}

std::int64_t create_account(httplib::Client& c, const std::string& name) {
  json body = {{"name", name}, {"category", "bank"}};
  auto res = c.Post("/api/accounts", body.dump(), "application/json");
  if (!res || res->status != 200) throw std::runtime_error("cannot create account " + name);
  return json::parse(res->body)["id"].get<std::int64_t>();
}

TEST(ConcurrentWrites, CashFlowsFromEightThreadsAreAllStored) {
  TestService ts(without_demo_data);
  auto setup = ts.client();
  const std::int64_t shared = create_account(setup, "Shared");

  constexpr int PER_THREAD = 40;
  // Half of each thread's flows go to one account every thread writes to, half to its own.
  std::vector<std::int64_t> own(THREADS);
  for (int t = 0; t < THREADS; ++t) own[t] = create_account(setup, "Own " + std::to_string(t));

  std::vector<std::vector<int>> statuses(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      auto c = ts.client();
      for (int i = 0; i < PER_THREAD; ++i) {
        std::int64_t account = i % 2 == 0 ? shared : own[t];
        json flow = {{"date", "2024-03-01"},
                     {"amount", -(t * 1000 + i + 1)},
                     {"note", std::to_string(t) + "/" + std::to_string(i)}};
        auto res = c.Post("/api/accounts/" + std::to_string(account) + "/cashflow", flow.dump(),
                          "application/json");
        statuses[t].push_back(res ? res->status : -1);
      }
    });
  }
  for (auto& th : threads) th.join();

  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(statuses[t], std::vector<int>(PER_THREAD, 200));
  }
  EXPECT_EQ(count_rows(ts.service().store.db_path, "cashflows"), THREADS * PER_THREAD);

  // Every note once, each on the account it was sent to.
  std::multiset<std::string> seen;
  auto c = ts.client();
  for (std::int64_t account : [&] {
         std::vector<std::int64_t> all = own;
         all.push_back(shared);
         return all;
       }()) {
    auto res = c.Get("/api/accounts/" + std::to_string(account) + "/history");
    ASSERT_TRUE(res && res->status == 200);
    const json history = json::parse(res->body);
    for (const json& row : history["cashflows"]) {
      std::string note = row["note"].get<std::string>();
      int thread = std::stoi(note.substr(0, note.find('/')));
      int index = std::stoi(note.substr(note.find('/') + 1));
      EXPECT_EQ(account, index % 2 == 0 ? shared : own[thread]) << note;
      EXPECT_EQ(row["amount"].get<double>(), -(thread * 1000 + index + 1)) << note;
      seen.insert(note);
    }
  }
  std::multiset<std::string> expected;
  for (int t = 0; t < THREADS; ++t) {
    for (int i = 0; i < PER_THREAD; ++i)
      expected.insert(std::to_string(t) + "/" + std::to_string(i));
  }
  EXPECT_EQ(seen, expected);
}

TEST(ConcurrentReads, DashboardsFromEightThreadsAgree) {
  // The demo store has listed holdings, a house and a pension with a benchmark, so every load
  // asks the market and house-price caches; the outbound port is closed, so each lookup fails
  // fast and the misses of several threads race to fill the same keys.
  TestService ts;
  constexpr int LOADS = 4;
  std::vector<std::vector<std::string>> bodies(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      auto c = ts.client();
      for (int i = 0; i < LOADS; ++i) {
        auto res = c.Get("/api/summary");
        bodies[t].push_back(res ? std::to_string(res->status) + " " + res->body : "no answer");
      }
    });
  }
  for (auto& th : threads) th.join();

  auto c = ts.client();
  auto reference = c.Get("/api/summary");
  ASSERT_TRUE(reference && reference->status == 200);
  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(bodies[t], std::vector<std::string>(LOADS, "200 " + reference->body));
  }
}

// An export document of `accounts` bank accounts named "<tag> n", each valued at `value` once
// and holding `flows` cash flows, so a reader has several tables to read in one request.
json export_document(const std::string& tag, int accounts, double value, int flows) {
  json doc = {{"accounts", json::array()},   {"cashflows", json::array()},
              {"valuations", json::array()}, {"holdings", json::array()},
              {"snapshots", json::array()},  {"credit_scores", json::array()},
              {"settings", json::array()},   {"contributions", json::array()}};
  for (int a = 1; a <= accounts; ++a) {
    doc["accounts"].push_back(
        {{"id", a}, {"name", tag + " " + std::to_string(a)}, {"category", "bank"}, {"liquid", 1}});
    doc["valuations"].push_back(
        {{"id", a}, {"account_id", a}, {"date", "2024-12-01"}, {"value", value}});
    for (int f = 0; f < flows; ++f) {
      doc["cashflows"].push_back({{"id", a * 1000 + f},
                                  {"account_id", a},
                                  {"date", "2024-01-0" + std::to_string(1 + f % 9)},
                                  {"amount", -1.0},
                                  {"note", tag}});
    }
  }
  doc["settings"].push_back({{"key", "currency"}, {"value", tag}});
  return doc;
}

struct StoreShape {
  std::string tag;
  int accounts;
  double value;
  int flows;
};

// What a reader saw: one of the shapes by tag, or a description of a view that mixes them.
// The summary's accounts and totals come from one read of the store; its settings-based members
// (currency, salary) are read by later steps of the request and are not compared here.
std::string classify_summary(const json& s, const std::vector<StoreShape>& shapes) {
  for (const StoreShape& shape : shapes) {
    const json& accounts = s["accounts"];
    if (accounts.size() != static_cast<size_t>(shape.accounts)) continue;
    bool all = true;
    for (const json& a : accounts) {
      all = all && a["name"].get<std::string>().rfind(shape.tag + " ", 0) == 0 &&
            a["current_value"] == shape.value && a["cost_basis"] == shape.flows * 1.0;
    }
    if (all && s["total_value"] == shape.accounts * shape.value) {
      return shape.tag;
    }
  }
  return "mixed summary: " + s.dump().substr(0, 400);
}

std::string classify_export(const json& doc, const std::vector<StoreShape>& shapes) {
  for (const StoreShape& shape : shapes) {
    if (doc["accounts"].size() != static_cast<size_t>(shape.accounts) ||
        doc["valuations"].size() != static_cast<size_t>(shape.accounts) ||
        doc["cashflows"].size() != static_cast<size_t>(shape.accounts * shape.flows)) {
      continue;
    }
    std::set<std::int64_t> ids;
    bool names = true;
    for (const json& a : doc["accounts"]) {
      ids.insert(a["id"].get<std::int64_t>());
      names = names && a["name"].get<std::string>().rfind(shape.tag + " ", 0) == 0;
    }
    bool linked = true;
    for (const char* table : {"cashflows", "valuations"}) {
      for (const json& row : doc[table]) linked = linked && ids.count(row["account_id"]) == 1;
    }
    if (names && linked &&
        doc["settings"] == json::array({{{"key", "currency"}, {"value", shape.tag}}})) {
      return shape.tag;
    }
  }
  return "mixed export: " + std::to_string(doc["accounts"].size()) + " accounts, " +
         std::to_string(doc["cashflows"].size()) + " cash flows";
}

TEST(ConcurrentImport, ReadersSeeTheStoreWhollyBeforeOrAfter) {
  TestService ts(without_demo_data);
  const std::vector<StoreShape> shapes = {{"Before", 6, 100.0, 150}, {"After", 9, 250.0, 100}};
  std::vector<std::string> documents;
  for (const StoreShape& s : shapes) {
    documents.push_back(export_document(s.tag, s.accounts, s.value, s.flows).dump());
  }
  auto importer = ts.client();
  auto first = importer.Post("/api/import", documents[0], "application/json");
  ASSERT_TRUE(first && first->status == 200);

  constexpr int IMPORTS = 16;
  std::atomic<bool> importing{true};
  struct Seen {
    std::map<std::string, int> views;  // shape tag, or a mixed view's description -> count
    int failed = 0;
  };
  std::vector<Seen> seen(THREADS - 1);
  std::vector<std::thread> readers;
  for (int r = 0; r < THREADS - 1; ++r) {
    readers.emplace_back([&, r] {
      auto c = ts.client();
      // Each reader reads at least once after the last import has finished.
      for (bool more = true; more;) {
        more = importing.load();
        const bool use_export = r % 2 == 1;
        auto res = c.Get(use_export ? "/api/export" : "/api/summary");
        if (!res || res->status != 200) {
          ++seen[r].failed;
          continue;
        }
        json body = json::parse(res->body);
        ++seen[r]
              .views[use_export ? classify_export(body, shapes) : classify_summary(body, shapes)];
      }
    });
  }
  std::vector<int> import_statuses;
  for (int i = 1; i <= IMPORTS; ++i) {
    auto res = importer.Post("/api/import", documents[i % 2], "application/json");
    import_statuses.push_back(res ? res->status : -1);
  }
  importing = false;
  for (auto& th : readers) th.join();

  EXPECT_EQ(import_statuses, std::vector<int>(IMPORTS, 200));
  int reads = 0;
  for (int r = 0; r < THREADS - 1; ++r) {
    SCOPED_TRACE("reader " + std::to_string(r));
    EXPECT_EQ(seen[r].failed, 0);
    for (const auto& [view, n] : seen[r].views) {
      EXPECT_TRUE(view == "Before" || view == "After") << n << " x " << view;
      reads += n;
    }
    // The last import leaves the "Before" store, and every reader read once more after it.
    EXPECT_GE(seen[r].views["Before"], 1);
  }
  EXPECT_GE(reads, THREADS - 1);
}

}  // namespace
