// The CSV importer on a large broker ledger: 1,000,000 order rows over 10,000 tickers (about
// 60 MB), read and netted into positions, as one upload of a long account history would be.
//
// The same ledger, written once to a temporary file, is also loaded by the `sqlite3` shell's
// `.import --csv` into a fresh database, a table with the ledger's columns: a yardstick for how
// long merely reading that much CSV takes on this machine. Both are timed by the wall clock in
// the same run, and the last line compares their medians (our time over sqlite3's). The child's
// CPU time is given beside it, since on a busy machine the wall clock mostly measures waiting.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "finance_lib/csv_import/csv_reader.h"
#include "finance_lib/csv_import/holdings_csv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int ROWS = 1'000'000;
constexpr int TICKERS = 10'000;
constexpr int COMPARED_RUNS = 5;

const char* const HEADER =
    "Date,Category,Buy/Sell,Ticker,Name,Quantity,Price per share in account currency,"
    "Dividend eligible quantity";

// A deterministic ledger in a broker's export layout: trades in no particular date order, a
// dividend row now and then, quoted names with commas, CR LF line ends.
const std::string& ledger() {
  static const std::string text = [] {
    std::mt19937 rng(20240305);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string out = std::string(HEADER) + "\r\n";
    out.reserve(static_cast<size_t>(ROWS) * 64);
    char line[256];
    for (int i = 0; i < ROWS; ++i) {
      int ticker = pick(TICKERS);
      int year = 2015 + pick(10);
      int month = 1 + pick(12);
      int day = 1 + pick(28);
      int kind = pick(100);
      int qty = 1 + pick(100);
      double price = (100 + pick(100000)) / 100.0;
      if (kind < 5) {
        std::snprintf(line, sizeof line,
                      "%04d-%02d-%02d,Dividend,,TK%05d,\"Company %d, plc\",,%.2f,%d\r\n", year,
                      month, day, ticker, ticker, price / 100, 50 + pick(500));
      } else {
        std::snprintf(line, sizeof line,
                      "%04d-%02d-%02d,Trade,%s,TK%05d,\"Company %d, plc\",%d,%.2f,\r\n", year,
                      month, day, kind < 75 ? "BUY" : "SELL", ticker, ticker, qty, price);
      }
      out += line;
    }
    return out;
  }();
  return text;
}

// A private temporary directory holding the ledger file and the databases, removed at exit.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "korvel-csv-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

// The ledger written to the scratch directory once; empty when that failed.
const std::string& ledger_file() {
  static const std::string path = []() -> std::string {
    if (scratch().path().empty()) return "";
    fs::path file = scratch().path() / "ledger.csv";
    std::ofstream out(file, std::ios::binary);
    out.write(ledger().data(), static_cast<std::streamsize>(ledger().size()));
    out.close();
    return out ? file.string() : "";
  }();
  return path;
}

// The `sqlite3` shell on PATH, if there is one.
std::optional<std::string> find_sqlite3() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == dirs.npos ? std::string_view() : dirs.substr(colon + 1);
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / "sqlite3";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double tv_seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

struct Run {
  double wall;  // seconds
  double cpu;   // seconds
};

std::vector<Run> our_runs, sqlite_runs;

struct ShellResult {
  int status = -1;  // the exit status, or -1 when the shell could not be run or was killed
  Run run{0, 0};
};

// Runs `argv` with stdout discarded and waits for it; times it by the wall clock and takes the
// child's CPU time from the kernel.
ShellResult run_shell(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  ShellResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return result;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  auto end = std::chrono::steady_clock::now();
  result.run.wall = std::chrono::duration<double>(end - start).count();
  result.run.cpu = tv_seconds(usage.ru_utime) + tv_seconds(usage.ru_stime);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_ReadCsv(benchmark::State& state) {
  const std::string& text = ledger();
  for (auto _ : state) {
    auto table = csv_import::read_csv(text);
    benchmark::DoNotOptimize(table.row_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["rows"] = ROWS;
}

void BM_ImportLedger(benchmark::State& state) {
  const std::string& text = ledger();
  size_t holdings = 0, messages = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = process_cpu_seconds();
    auto result = csv_import::parse_holdings_csv(text);
    benchmark::DoNotOptimize(result);
    double cpu = process_cpu_seconds() - cpu_start;
    our_runs.push_back(
        {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu});
    holdings = result.holdings.size();
    messages = result.messages.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["rows"] = ROWS;
  state.counters["holdings"] = static_cast<double>(holdings);
  state.counters["notes"] = static_cast<double>(messages);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// `sqlite3 <fresh db> "CREATE TABLE ..." ".import --csv --skip 1 <ledger> ledger"`.
void BM_Sqlite3Import(benchmark::State& state) {
  auto shell = find_sqlite3();
  if (!shell) {
    state.SkipWithError(
        "no sqlite3 shell on PATH (Debian package sqlite3): nothing to compare with");
    for (auto _ : state) {
    }
    return;
  }
  const std::string& file = ledger_file();
  if (file.empty()) {
    state.SkipWithError("could not write the ledger to a temporary file");
    for (auto _ : state) {
    }
    return;
  }
  std::string create = "CREATE TABLE ledger(";
  std::string_view names = HEADER;
  for (bool first = true; !names.empty(); first = false) {
    size_t comma = names.find(',');
    create += (first ? "\"" : ", \"") + std::string(names.substr(0, comma)) + "\" TEXT";
    names = comma == names.npos ? std::string_view() : names.substr(comma + 1);
  }
  create += ")";
  const fs::path db = scratch().path() / "import.db";
  const std::string import = ".import --csv --skip 1 \"" + file + "\" ledger";

  for (auto _ : state) {
    std::error_code ec;
    fs::remove(db, ec);
    auto result = run_shell({*shell, "-batch", "-bail", db.string(), create, import});
    if (result.status != 0) {
      state.SkipWithError("the sqlite3 shell failed to import the ledger");
      break;
    }
    state.SetIterationTime(result.run.wall);
    sqlite_runs.push_back(result.run);
  }
  std::error_code ec;
  fs::remove(db, ec);
  state.counters["rows"] = ROWS;
}

BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportLedger)->Unit(benchmark::kMillisecond)->Iterations(COMPARED_RUNS)->UseRealTime();
BENCHMARK(BM_Sqlite3Import)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(COMPARED_RUNS)
    ->UseManualTime();

// The comparison over the runs just made, one line each: medians in milliseconds.
void print_comparison() {
  auto medians = [](const std::vector<Run>& runs) {
    std::vector<double> wall, cpu;
    for (const Run& r : runs) wall.push_back(r.wall * 1e3), cpu.push_back(r.cpu * 1e3);
    return std::pair(median(wall), median(cpu));
  };
  if (our_runs.empty()) return;
  auto [our_wall, our_cpu] = medians(our_runs);
  std::printf("parse+net of %d rows: median %.0f ms wall, %.0f ms CPU over %zu runs\n", ROWS,
              our_wall, our_cpu, our_runs.size());
  if (sqlite_runs.empty()) {
    std::printf("sqlite3 .import --csv: not measured, so no ratio\n");
    return;
  }
  auto [sqlite_wall, sqlite_cpu] = medians(sqlite_runs);
  std::printf(
      "sqlite3 .import --csv of the same file: median %.0f ms wall, %.0f ms CPU over %zu "
      "runs\n",
      sqlite_wall, sqlite_cpu, sqlite_runs.size());
  std::printf("ratio ours/sqlite3: %.2f by wall clock (target at most 1.5), %.2f by CPU time\n",
              our_wall / sqlite_wall, our_cpu / sqlite_cpu);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_comparison();
  return 0;
}
