// QIF: sections opened by "!Type:Bank" (Cash, CCard, Oth A, Oth L, Invst), each a list of
// records of one-letter fields ("D" date, "T" amount, "P" payee ...) ended by "^". Lists of
// categories, classes, memorised payees, securities and prices are skipped; "!Account" blocks
// name the account the next section belongs to; "!Option" and "!Clear" lines are switches.
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finance_lib/common/dates.h"
#include "finance_lib/common/refusal.h"
#include "finance_lib/common/text.h"
#include "finance_lib/common/utf8.h"
#include "finance_lib/statements/statements.h"
#include "finance_lib/statements/text_internal.h"

namespace statements {

namespace {

using common::Refusal;
using common::RefusalKind;

[[noreturn]] void refuse(const std::string& why) {
  throw Refusal(RefusalKind::unreadable_file, "This QIF file cannot be read: " + why, "file");
}

std::string_view trim(std::string_view s) {
  return common::trim_white_space(s, common::WhiteSpace::ascii);
}

// Only records of `lines` and `investment` are kept. `none` is the state before the first section
// header, which lets read_qif refuse a file that begins with something else.
enum class Section { none, account_info, skipped_list, lines, investment };

struct SectionType {
  std::string_view name;
  Section section;
  AccountKind kind;
};

// Names are compared without regard to ASCII case. The account kind of a skipped list is never
// used, because no statement is created for it.
constexpr SectionType TYPES[] = {
    {"Bank", Section::lines, AccountKind::bank},
    {"Cash", Section::lines, AccountKind::bank},
    {"CCard", Section::lines, AccountKind::card},
    {"Oth A", Section::lines, AccountKind::other},
    {"Oth L", Section::lines, AccountKind::other},
    {"Invst", Section::investment, AccountKind::investment},
    {"Port", Section::investment, AccountKind::investment},
    {"Cat", Section::skipped_list, AccountKind::other},
    {"Class", Section::skipped_list, AccountKind::other},
    {"Memorized", Section::skipped_list, AccountKind::other},
    {"Security", Section::skipped_list, AccountKind::other},
    {"Prices", Section::skipped_list, AccountKind::other},
    {"Invitem", Section::skipped_list, AccountKind::other},
    {"Template", Section::skipped_list, AccountKind::other},
};

// A date as written, in three numbers: the year where it shows (four digits first), else the
// two others in the order written.
struct WrittenDate {
  // When the year comes first, `first` is the month and `second` the day. Otherwise they are in
  // written order, and which is the day stays open until to_day is given an order.
  int first = 0, second = 0, year = 0;
  bool year_first = false;
};

// "12/31/2024", "12/31'24", " 1/ 5'24", "31.12.2024", "12-31-24", "2024-12-31".
std::optional<WrittenDate> split_date(std::string_view text) {
  // Digits go to the last part and each separator opens a new one; spaces are dropped, as they pad
  // single digits. " 1/ 5'24" thus gives "1", "5" and "24" with the apostrophe noted.
  std::vector<std::string> parts(1);
  bool apostrophe = false;
  for (char ch : trim(text)) {
    if (ch == ' ') continue;
    if (ch >= '0' && ch <= '9') {
      parts.back().push_back(ch);
    } else if (ch == '/' || ch == '-' || ch == '.' || ch == '\'') {
      if (ch == '\'') apostrophe = true;
      parts.emplace_back();
    } else {
      return std::nullopt;
    }
  }
  if (parts.size() != 3) return std::nullopt;
  for (const auto& p : parts) {
    // Parts hold digits only, and one to four of them, so the std::stoi calls below can neither
    // fail nor overflow.
    if (p.empty() || p.size() > 4) return std::nullopt;
  }
  WrittenDate d;
  if (parts[0].size() == 4) {
    d.year_first = true;
    d.year = std::stoi(parts[0]);
    d.first = std::stoi(parts[1]);
    d.second = std::stoi(parts[2]);
    return d;
  }
  d.first = std::stoi(parts[0]);
  d.second = std::stoi(parts[1]);
  d.year = std::stoi(parts[2]);
  if (parts[2].size() <= 2) {
    // Quicken writes years from 2000 after an apostrophe; otherwise two digits pivot at 70.
    d.year += apostrophe || d.year < 70 ? 2000 : 1900;
  }
  return d;
}

std::optional<std::chrono::sys_days> to_day(const WrittenDate& d, DateOrder order) {
  // A date with its year first is read as year, month, day whatever the order, so it cannot be
  // affected by the file-wide choice.
  if (d.year_first) return common::make_date(d.year, d.first, d.second);
  return order == DateOrder::day_first ? common::make_date(d.year, d.second, d.first)
                                       : common::make_date(d.year, d.first, d.second);
}

// One record's fields as written, before its date is read.
struct Record {
  std::string date, amount, payee, memo, action, security, price, quantity, commission;
};

// A section whose records wait for conversion. Their dates stay text until the whole file has been
// read, because the order of day and month is chosen from all of them together.
struct Pending {
  Section section = Section::none;
  Statement statement;
  std::vector<Record> records;
};

// Compares the whole action name, ignoring ASCII case. An action not listed gives nothing, and
// read_qif then drops the record without counting it as skipped.
std::optional<TradeKind> trade_kind(std::string_view action) {
  struct Action {
    std::string_view name;
    TradeKind kind;
  };
  static constexpr Action ACTIONS[] = {
      {"Buy", TradeKind::buy},           {"BuyX", TradeKind::buy},
      {"ShrsIn", TradeKind::buy},        {"Sell", TradeKind::sell},
      {"SellX", TradeKind::sell},        {"ShrsOut", TradeKind::sell},
      {"ReinvDiv", TradeKind::reinvest}, {"ReinvInt", TradeKind::reinvest},
      {"ReinvLg", TradeKind::reinvest},  {"ReinvSh", TradeKind::reinvest},
      {"ReinvMd", TradeKind::reinvest},  {"Div", TradeKind::income},
      {"DivX", TradeKind::income},       {"IntInc", TradeKind::income},
      {"IntIncX", TradeKind::income},    {"CGLong", TradeKind::income},
      {"CGLongX", TradeKind::income},    {"CGShort", TradeKind::income},
      {"CGShortX", TradeKind::income},   {"CGMid", TradeKind::income},
      {"CGMidX", TradeKind::income},     {"MiscInc", TradeKind::income},
      {"MiscIncX", TradeKind::income},
  };
  for (const auto& a : ACTIONS) {
    if (common::equals_ignoring_ascii_case(a.name, action)) return a.kind;
  }
  return std::nullopt;
}

// Classifies by fragments of the upper-cased action, so one test serves both the plain and the
// reinvested form: ReinvLg matches LG and CGLong matches CGLONG. Both spellings are needed, since
// "CGLONG" does not contain "LG". Names that match nothing, such as Div, give DIV.
std::string income_type(std::string_view action) {
  std::string a(action);
  for (char& ch : a) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (a.find("INT") != std::string::npos) return "INTEREST";
  if (a.find("LG") != std::string::npos || a.find("CGLONG") != std::string::npos) return "CGLONG";
  if (a.find("SH") != std::string::npos || a.find("CGSHORT") != std::string::npos) {
    return "CGSHORT";
  }
  if (a.find("MISC") != std::string::npos) return "MISC";
  return "DIV";
}

}  // namespace

// Works in two passes: the first collects each section's records as text, the second converts them
// once the order of day and month is settled. `usual` applies only when the dates themselves do
// not decide.
Document read_qif(std::string_view bytes, DateOrder usual) {
  const std::string_view raw = detail::without_bom(bytes);
  // The line views below point into this string, so it must live until the scan is over.
  const std::string text =
      common::is_utf8(raw) ? std::string(raw) : detail::from_windows_1252(raw);

  std::vector<Pending> sections;
  Section section = Section::none;
  Record record;
  bool record_open = false;
  std::size_t entries = 0;
  std::size_t skipped = 0;

  // Files the current record under the current section, so it must run before `section` changes.
  // Without an open record it does nothing, so a stray "^" adds no entry.
  auto close_record = [&] {
    if (!record_open) return;
    record_open = false;
    if (section == Section::lines || section == Section::investment) {
      if (++entries > MAX_ENTRIES) {
        throw Refusal(RefusalKind::unreadable_file,
                      "This file holds more than " + std::to_string(MAX_ENTRIES) +
                          " entries, more than one import takes. Download a shorter period.",
                      "file");
      }
      // A section of either kept type is entered only together with a push to `sections`, so
      // back() exists and is the section the record belongs to.
      sections.back().records.push_back(std::move(record));
    }
    // The strings were moved from, so a fresh record is needed; a field left over would otherwise
    // leak into the next one.
    record = Record{};
  };

  std::string_view rest = text;
  std::size_t line_number = 0;
  bool seen_type = false;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    // Counted before blank lines are skipped, so the number in a refusal matches the line in the
    // file.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) continue;

    if (line.front() == '!') {
      // A record that lacks its "^" is still kept, under the section it was written in, because
      // this comes before the header is interpreted.
      close_record();
      const std::string_view header = trim(line.substr(1));
      // Switch lines leave `section` as it was, so fields after them still belong to the same
      // section.
      if (common::equals_ignoring_ascii_case(header.substr(0, 7), "Option:") ||
          common::equals_ignoring_ascii_case(header.substr(0, 6), "Clear:")) {
        continue;
      }
      if (common::equals_ignoring_ascii_case(header, "Account")) {
        section = Section::account_info;
        continue;
      }
      if (!common::equals_ignoring_ascii_case(header.substr(0, 5), "Type:")) {
        refuse("line " + std::to_string(line_number) + " starts \"!" +
               std::string(header.substr(0, 30)) + "\", which is not a QIF section.");
      }
      const std::string_view type = trim(header.substr(5));
      const SectionType* found = nullptr;
      for (const auto& t : TYPES) {
        if (common::equals_ignoring_ascii_case(t.name, type)) found = &t;
      }
      if (!found) {
        refuse("it has a section of type \"" + std::string(type.substr(0, 30)) +
               "\"; Korvel reads Bank, Cash, CCard, Oth A, Oth L and Invst.");
      }
      seen_type = true;
      section = found->section;
      if (section == Section::lines || section == Section::investment) {
        Pending p;
        p.section = section;
        p.statement.kind = found->kind;
        sections.push_back(std::move(p));
      }
      continue;
    }
    // Fields before the first header mean this is not QIF. An "!Account" block may come first, but
    // the check after the loop still demands a "!Type:" line.
    if (!seen_type && section == Section::none) {
      refuse("it does not start with a \"!Type:\" line, so it is not a QIF file.");
    }
    const char code = line.front();
    const std::string value(trim(line.substr(1)));
    if (code == '^') {
      close_record();
      continue;
    }
    // Fields of account blocks and skipped lists are passed over here, before `record_open` is
    // set, so they never form a record.
    if (section != Section::lines && section != Section::investment) continue;
    record_open = true;
    switch (code) {
      case 'D': record.date = value; break;
      case 'T':
      case 'U':
        // T and U both carry the amount, and the first non-empty one wins. For the other fields a
        // repeated code replaces the earlier value.
        if (record.amount.empty()) record.amount = value;
        break;
      case 'P': record.payee = value; break;
      case 'M': record.memo = value; break;
      case 'N': record.action = value; break;
      case 'Y': record.security = value; break;
      case 'I': record.price = value; break;
      case 'Q': record.quantity = value; break;
      case 'O': record.commission = value; break;
      default: break;  // cleared, category, address, splits: not needed
    }
  }
  // The last record may end with the file instead of a "^".
  close_record();
  if (!seen_type) refuse("it does not start with a \"!Type:\" line, so it is not a QIF file.");

  // One order of day and month for the whole file: the one in which every date exists.
  bool day_first_possible = true, month_first_possible = true;
  for (const auto& p : sections) {
    for (const auto& r : p.records) {
      auto d = split_date(r.date);
      // Unreadable dates and dates with the year first say nothing about the order. 12/31/2024
      // rules out day first, as there is no month 31, whereas 03/04/2024 exists both ways.
      if (!d || d->year_first) continue;
      if (!to_day(*d, DateOrder::day_first)) day_first_possible = false;
      if (!to_day(*d, DateOrder::month_first)) month_first_possible = false;
    }
  }
  DateOrder order = usual;
  // The flags differ only when exactly one order fits every date. If both fit, or neither does,
  // the usual order stands, and dates that do not exist in it are skipped below.
  if (day_first_possible != month_first_possible) {
    order = day_first_possible ? DateOrder::day_first : DateOrder::month_first;
  }

  Document doc;
  doc.date_order = order;
  for (auto& p : sections) {
    Statement& st = p.statement;
    for (const Record& r : p.records) {
      auto written = split_date(r.date);
      std::optional<std::chrono::sys_days> date;
      if (written) date = to_day(*written, order);
      auto amount = r.amount.empty() ? std::nullopt : detail::read_amount(r.amount);
      if (p.section == Section::lines) {
        if (!date || !amount) {
          ++skipped;
          continue;
        }
        // The empty string stands where the OFX reader puts the FITID, as no id is read from QIF
        // records.
        st.lines.push_back(Line{*date, *amount, "", r.payee, r.memo});
        continue;
      }
      auto kind = trade_kind(r.action);
      if (!kind) continue;  // cash moves, reminders, splits: not trades
      auto units = r.quantity.empty() ? std::nullopt : detail::read_amount(r.quantity);
      auto price = r.price.empty() ? std::nullopt : detail::read_amount(r.price);
      // A trade needs a date and either an amount or both units and price to work the total out
      // from. Units are required as well, except for income.
      if (!date || (!amount && !(units && price)) || (*kind != TradeKind::income && !units)) {
        ++skipped;
        continue;
      }
      Trade t;
      t.kind = *kind;
      t.date = *date;
      t.security.name = r.security;
      t.units = units ? std::abs(*units) : 0.0;
      if (*kind != TradeKind::income && price) t.unit_price = std::abs(*price);
      // Without an amount, the check above guarantees units and price: 10 units at 25.50 give a
      // total of 255. Signs are dropped because the kind holds the direction.
      t.total = amount ? std::abs(*amount) : std::abs(*units * *price);
      if (*kind == TradeKind::income || *kind == TradeKind::reinvest) {
        t.income_type = income_type(r.action);
      }
      st.trades.push_back(std::move(t));
    }
    // A section without usable records still adds its statement, with no lines or trades.
    doc.statements.push_back(std::move(st));
  }
  doc.skipped = skipped;
  return doc;
}

// Guesses the format from the opening characters alone, after any byte order mark and blanks. It
// parses nothing, so the readers may still refuse a file it recognised.
Format sniff(std::string_view bytes) {
  std::string_view s = detail::without_bom(bytes);
  s = s.substr(std::min(s.find_first_not_of(" \t\r\n"), s.size()));
  auto starts = [&s](std::string_view word) {
    return s.size() >= word.size() && common::equals_ignoring_ascii_case(s.substr(0, word.size()), word);
  };
  if (starts("OFXHEADER:") || starts("<OFX>") || starts("<?OFX")) return Format::ofx;
  if (starts("<?xml")) {
    // Plenty of files start as XML, so an OFX tag or instruction must also appear in the first
    // 1024 bytes. Near the end of the head the five-character piece may be cut short, and then it
    // simply does not match.
    const std::string_view head = s.substr(0, 1024);
    for (std::size_t i = 0; i + 4 <= head.size(); ++i) {
      if (common::equals_ignoring_ascii_case(head.substr(i, 4), "<OFX") ||
          common::equals_ignoring_ascii_case(head.substr(i, 5), "<?OFX")) {
        return Format::ofx;
      }
    }
    return Format::other;
  }
  if (starts("!Type:") || starts("!Account") || starts("!Option:")) return Format::qif;
  return Format::other;
}

}  // namespace statements
