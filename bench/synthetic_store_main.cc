// Writes a synthetic store for the end-to-end benchmarks: DATA_DIR/finance.db dated relative
// to today, and the onboarding marker so the program does not seed its demo data over it.
//
//   synthetic_store DATA_DIR [--accounts N] [--holdings N] [--cashflows N] [--tickers N]
//                            [--benchmarks N] [--seed N]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "app/service.h"
#include "bench/synthetic_store.h"
#include "finance_lib/store/onboarding.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s DATA_DIR [--accounts N] [--holdings N] [--cashflows N] "
                 "[--tickers N] [--benchmarks N] [--seed N]\n",
                 argv[0]);
    return 2;
  }
  synthetic::StoreShape shape;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--accounts") {
      shape.accounts = value;
    } else if (flag == "--holdings") {
      shape.holdings = value;
    } else if (flag == "--cashflows") {
      shape.cashflows = value;
    } else if (flag == "--tickers") {
      shape.tickers = value;
    } else if (flag == "--benchmarks") {
      shape.benchmarks = value;
    } else if (flag == "--seed") {
      shape.seed = static_cast<std::uint32_t>(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "finance.db");
    const auto today = app::local_today();
    synthetic::build_store(dir / "finance.db", shape, today);
    store::mark_onboarded(dir, today);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "synthetic_store: %s\n", e.what());
    return 1;
  }
  return 0;
}
