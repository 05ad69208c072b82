// libFuzzer target for the statement readers: any bytes, read as OFX and as QIF, must give a
// document or a refusal in plain words, never a crash, a sanitizer report or a hang, and what
// comes out must keep the readers' promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "finance_lib/common/refusal.h"
#include "finance_lib/statements/statements.h"

namespace {

void check(const statements::Document& doc) {
  std::size_t entries = 0;
  for (const auto& st : doc.statements) {
    for (const auto& line : st.lines) {
      if (!std::isfinite(line.amount)) __builtin_trap();
    }
    for (const auto& p : st.positions) {
      if (!std::isfinite(p.units)) __builtin_trap();
    }
    for (const auto& t : st.trades) {
      // Trades carry sizes; which way the money went is their kind.
      if (!(t.units >= 0.0) || !(t.total >= 0.0) || !std::isfinite(t.total)) __builtin_trap();
      if (t.unit_price && !(*t.unit_price >= 0.0)) __builtin_trap();
    }
    entries += st.lines.size() + st.positions.size() + st.trades.size();
  }
  if (entries > statements::MAX_ENTRIES) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    check(statements::read_ofx(bytes));
  } catch (const common::Refusal& r) {
    if (r.kind != common::RefusalKind::unreadable_file) __builtin_trap();
  }
  try {
    check(statements::read_qif(bytes, size % 2 ? statements::DateOrder::day_first
                                               : statements::DateOrder::month_first));
  } catch (const common::Refusal& r) {
    if (r.kind != common::RefusalKind::unreadable_file) __builtin_trap();
  }
  statements::sniff(bytes);
  return 0;
}
