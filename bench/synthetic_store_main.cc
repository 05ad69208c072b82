// Writes a synthetic store for the end-to-end benchmarks: DATA_DIR/finance.db dated relative
// to today, and the onboarding marker so the program does not seed its demo data over it.
//
//   synthetic_store DATA_DIR [--accounts N] [--holdings N] [--cashflows N] [--tickers N]
//                            [--benchmarks N] [--seed N]
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/service.h"
#include "bench/synthetic_store.h"
#include "finance_lib/portfolio/first_run.h"

namespace {

constexpr const char* USAGE =
    "usage: synthetic_store DATA_DIR [--accounts N] [--holdings N] [--cashflows N] "
    "[--tickers N] [--benchmarks N] [--seed N]\n"
    "\n"
    "Writes DATA_DIR/finance.db (replacing it) with a seeded synthetic portfolio dated relative\n"
    "to today, and the onboarding marker, for the benchmarks and for the program to open.\n";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "synthetic_store: %s\n%s", why.c_str(), USAGE);
  return 2;
}

// A whole non-negative decimal number, or nothing.
std::optional<int> read_count(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  synthetic::StoreShape shape;
  std::optional<std::filesystem::path> dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg.empty() || arg[0] != '-') {
      // Only one directory: a second one is more likely a mistyped option than a wish.
      if (dir) return usage_error("more than one DATA_DIR: " + arg);
      dir = arg;
      continue;
    }
    int* field = arg == "--accounts"     ? &shape.accounts
                 : arg == "--holdings"   ? &shape.holdings
                 : arg == "--cashflows"  ? &shape.cashflows
                 : arg == "--tickers"    ? &shape.tickers
                 : arg == "--benchmarks" ? &shape.benchmarks
                                         : nullptr;
    if (!field && arg != "--seed") return usage_error("unknown option " + arg);
    if (i + 1 >= argc) return usage_error(arg + " needs a number");
    auto value = read_count(argv[++i]);
    if (!value) return usage_error(arg + " needs a whole number, not " + argv[i]);
    if (field) {
      *field = *value;
    } else {
      shape.seed = static_cast<std::uint32_t>(*value);
    }
  }
  if (!dir) return usage_error("DATA_DIR is missing");
  try {
    std::filesystem::create_directories(*dir);
    std::filesystem::remove(*dir / "finance.db");
    const auto today = app::local_today();
    synthetic::build_store(*dir / "finance.db", shape, today);
    portfolio::mark_onboarded(*dir, today);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "synthetic_store: %s\n", e.what());
    return 1;
  }
  return 0;
}
