// OFX and QFX, both versions. 1.x is SGML: a plain-text header of KEY:VALUE lines, then tags
// whose leaf elements are seldom closed ("<TRNAMT>-12.50" up to the next tag). 2.x is XML with
// a processing instruction naming the version. One tolerant reader serves both: a leaf is a tag
// followed by text, closed or not; an aggregate is a tag followed by another tag, and must be
// closed, in order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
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

// Deeper than any statement nests; a file nesting further is not one.
constexpr std::size_t MAX_DEPTH = 64;

// Being noreturn, it lets callers use a value straight after the check that refuses, with no
// return statement in between.
[[noreturn]] void refuse(const std::string& why) {
  throw Refusal(RefusalKind::unreadable_file, "This OFX file cannot be read: " + why, "file");
}

// Changes only ASCII letters, byte for byte, so the result has the same length as the input.
// read_xml_header depends on this when it uses a position found in the upper-case copy as a
// position in the original text.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  return common::trim_white_space(s, common::WhiteSpace::ascii);
}

// --- The header: which version, which character set ---

struct Header {
  bool sgml = true;
  std::string charset;  // as declared, upper case; empty when none
  // Counted from the start of the whole input after any byte order mark, not from the first
  // non-blank character.
  std::size_t body = 0;  // where the first tag of the body starts
};

// "OFXHEADER:100 ... VERSION:102 ... CHARSET:1252" lines up to the first '<'.
Header read_sgml_header(std::string_view text, std::size_t start) {
  Header h;
  const std::size_t first_tag = text.find('<', start);
  if (first_tag == std::string_view::npos) refuse("it holds no statement.");
  std::map<std::string, std::string> fields;
  std::string_view head = text.substr(start, first_tag - start);
  while (!head.empty()) {
    // Either character ends a line, so a CR LF pair yields an extra empty line, which is skipped
    // below.
    const std::size_t eol = head.find_first_of("\r\n");
    std::string_view line = trim(head.substr(0, eol));
    head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Keys and values are both upper-cased, so later comparisons need one spelling only. A key
    // that appears twice keeps its last value.
    fields[upper(trim(line.substr(0, colon)))] = upper(trim(line.substr(colon + 1)));
  }
  // Indexing the map adds an empty string for a missing key, so a header without OFXHEADER is
  // refused here too. The reference to VERSION taken next survives the later lookups, since
  // inserting into a std::map does not move its elements.
  if (fields["OFXHEADER"] != "100") refuse("its header is not one Korvel knows (OFXHEADER).");
  const std::string& version = fields["VERSION"];
  // Only the length and the first digit are tested: "102" and "160" pass, "211" and a missing
  // version are refused.
  if (version.size() != 3 || version[0] != '1') {
    refuse("it is version " + (version.empty() ? std::string("(none)") : version) +
           ", and Korvel reads versions 1.02 to 1.60 and 2.x.");
  }
  h.charset = fields["CHARSET"];
  // ENCODING wins over CHARSET when it names UTF-8, so ENCODING:UTF-8 with CHARSET:1252 is read as
  // UTF-8.
  if (fields["ENCODING"] == "UTF-8") h.charset = "UTF-8";
  h.body = first_tag;
  return h;
}

// `<?OFX OFXHEADER="200" VERSION="211" ...?>`, after `<?xml ... encoding="..."?>`.
Header read_xml_header(std::string_view text, std::size_t start) {
  Header h;
  h.sgml = false;
  h.charset = "UTF-8";
  const std::string head = upper(text.substr(start, 1024));
  // Looks up one attribute of one processing instruction in the upper-cased head, so both
  // arguments must be upper case. For `<?OFX OFXHEADER="200" VERSION="211"?>` it finds VERSION=,
  // notes which quote follows and returns 211. A missing instruction, a missing attribute or an
  // unquoted value gives an empty string. If "?>" lies beyond the head, substr clamps the length
  // and the search runs to the end of the head.
  const auto attribute = [&head](std::string_view pi, std::string_view name) -> std::string {
    const std::size_t at = head.find(pi);
    if (at == std::string::npos) return {};
    const std::size_t end = head.find("?>", at);
    const std::string_view inside = std::string_view(head).substr(at, end - at);
    const std::size_t key = inside.find(std::string(name) + "=");
    if (key == std::string_view::npos) return {};
    std::string_view rest = inside.substr(key + name.size() + 1);
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return {};
    const char quote = rest[0];
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find(quote)));
  };
  const std::string encoding = attribute("<?XML", "ENCODING");
  // These spellings are folded into "1252", a value read_ofx tests for. Another declared encoding
  // keeps the UTF-8 default, and read_ofx then refuses the file if its bytes are not valid UTF-8.
  if (encoding == "WINDOWS-1252" || encoding == "ISO-8859-1" || encoding == "LATIN1") {
    h.charset = "1252";
  }
  const std::string version = attribute("<?OFX", "VERSION");
  // Unlike the SGML header, a missing version is accepted here; only one that is present and not
  // of the form 2xx is refused.
  if (!version.empty() && (version.size() != 3 || version[0] != '2')) {
    refuse("it is version " + version + ", and Korvel reads versions 1.02 to 1.60 and 2.x.");
  }
  const std::size_t ofx = head.find("<OFX>");
  h.body = ofx == std::string::npos ? text.find('<', start) : start + ofx;
  // The instructions may run past the first kilobyte: the body starts at the first <OFX>.
  if (ofx == std::string::npos) {
    // The whole text is upper-cased only when the first kilobyte has no <OFX>, which saves a full
    // copy in the usual case. The position is relative to `start`, so `start` is added back: with
    // start 2 and a match at 1500, the body begins at 1502.
    const std::string all = upper(text.substr(start));
    const std::size_t later = all.find("<OFX>");
    if (later == std::string::npos) refuse("it holds no statement.");
    h.body = start + later;
  }
  return h;
}

// --- The body as a tree ---

struct Node {
  std::string name;    // upper case
  std::string value;   // a leaf's text, entities decoded
  std::vector<std::size_t> children;
  bool leaf = false;
};

// Holds the nodes in one vector and links them by index, because indexes stay valid when the
// vector grows and pointers would not. Names and values are copied into the nodes, so the parsed
// text need not outlive the tree. The tree is built completely in the constructor and is only read
// afterwards.
class Tree {
 public:
  explicit Tree(std::string_view body) {
    // The nameless root must be node 0 before parsing starts, since parse begins with index 0 as
    // its open element.
    nodes_.push_back(Node{"", "", {}, false});
    parse(body);
  }

  const Node& at(std::size_t i) const { return nodes_[i]; }
  std::size_t root() const { return 0; }

  // The first child of `parent` named `name`, if any.
  std::optional<std::size_t> child(std::size_t parent, std::string_view name) const {
    for (std::size_t c : nodes_[parent].children) {
      if (nodes_[c].name == name) return c;
    }
    return std::nullopt;
  }

  // The text of the leaf at `path` below `parent` ("INVTRAN/FITID"); empty when absent.
  std::string text(std::size_t parent, std::string_view path) const {
    // Walks one path component at a time and takes the first child of that name at each step,
    // without trying a later sibling if the rest of the path fails. An absent node, an aggregate
    // and an empty leaf all give an empty string, so callers cannot tell them apart.
    std::size_t at = parent;
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      auto next = child(at, path.substr(0, slash));
      if (!next) return {};
      at = *next;
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return nodes_[at].leaf ? nodes_[at].value : std::string{};
  }

  // Every node named one of `names`, anywhere below `from`, in document order.
  std::vector<std::size_t> find_all(std::size_t from, std::initializer_list<std::string_view> names) const {
    std::vector<std::size_t> out;
    std::vector<std::size_t> stack{from};
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      if (at != from && std::find(names.begin(), names.end(), nodes_[at].name) != names.end()) {
        out.push_back(at);
      }
      const auto& kids = nodes_[at].children;
      // Children go on the stack in reverse so that the first child is popped first, which keeps
      // document order. The search also continues below a match, so nested matches are found, and
      // an explicit stack avoids recursion.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
  }

 private:
  // The content is a view into the body being parsed, so a token may be used only while that text
  // exists.
  struct Token {
    enum Kind { open, close, empty, text } kind;
    std::string_view content;  // the tag's name, or the text
  };

  // Returns the next meaningful token and moves `pos` past it, or nothing at the end of the body.
  // Blank text, comments, processing instructions and declarations are passed over, so parse never
  // sees them.
  static std::optional<Token> next_token(std::string_view body, std::size_t& pos) {
    while (pos < body.size()) {
      if (body[pos] != '<') {
        const std::size_t end = std::min(body.find('<', pos), body.size());
        std::string_view content = trim(body.substr(pos, end - pos));
        pos = end;
        if (!content.empty()) return Token{Token::text, content};
        continue;
      }
      // Comments are tested before ordinary tags because a comment may contain '>', which would
      // end it too early. One that is never finished swallows the rest of the body.
      if (body.compare(pos, 4, "<!--") == 0) {
        const std::size_t end = body.find("-->", pos);
        pos = end == std::string_view::npos ? body.size() : end + 3;
        continue;
      }
      const std::size_t end = body.find('>', pos);
      if (end == std::string_view::npos) refuse("a tag is not finished.");
      std::string_view tag = body.substr(pos + 1, end - pos - 1);
      pos = end + 1;
      if (tag.starts_with('?') || tag.starts_with('!')) continue;
      bool closing = tag.starts_with('/');
      if (closing) tag.remove_prefix(1);
      bool empty_element = tag.ends_with('/');
      if (empty_element) tag.remove_suffix(1);
      tag = trim(tag);
      tag = tag.substr(0, tag.find_first_of(" \t\r\n"));  // attributes are not used
      if (tag.empty()) refuse("a tag has no name.");
      if (empty_element) return Token{Token::empty, tag};
      return Token{closing ? Token::close : Token::open, tag};
    }
    return std::nullopt;
  }

  // Looks one token beyond each opening tag to tell a leaf from an aggregate. In
  // "<STMTTRN><TRNAMT>-12.50<FITID>7</STMTTRN>", STMTTRN is followed by a tag and goes on the open
  // stack, while TRNAMT and FITID are followed by text and become leaves. The closing tag does not
  // match FITID, so it is kept for the next round, where it closes STMTTRN.
  void parse(std::string_view body) {
    std::vector<std::size_t> open{0};
    std::size_t pos = 0;
    std::optional<Token> token = next_token(body, pos);
    while (token) {
      // Text directly after an opening tag is consumed further down, so text seen here follows a
      // closing tag, an empty element or another leaf's end, or comes before the first tag.
      if (token->kind == Token::text) {
        refuse("it holds text outside any tag (\"" + std::string(token->content.substr(0, 40)) +
               "\").");
      }
      const std::string name = upper(token->content);
      if (token->kind == Token::empty) {
        // The size before the push is the index the new node will get, so the link must be made
        // before the node is added.
        nodes_[open.back()].children.push_back(nodes_.size());
        nodes_.push_back(Node{name, "", {}, true});
        token = next_token(body, pos);
        continue;
      }
      if (token->kind == Token::close) {
        if (open.size() < 2 || nodes_[open.back()].name != name) {
          refuse("its tags are not balanced: </" + name + "> closes nothing open.");
        }
        open.pop_back();
        token = next_token(body, pos);
        continue;
      }
      std::optional<Token> after = next_token(body, pos);
      // The node is addressed by index from here on; a reference would dangle once a later
      // push_back reallocates the vector.
      const std::size_t index = nodes_.size();
      nodes_.push_back(Node{name, "", {}, false});
      nodes_[open.back()].children.push_back(index);
      if (after && after->kind == Token::text) {
        nodes_[index].leaf = true;
        nodes_[index].value = decode_entities(after->content);
        token = next_token(body, pos);
        // A leaf's closing tag is consumed only when the names match. Any other closing tag
        // belongs to the enclosing aggregate and must stay in `token`.
        if (token && token->kind == Token::close && upper(token->content) == name) {
          token = next_token(body, pos);
        }
      } else if (after && after->kind == Token::close && upper(after->content) == name) {
        nodes_[index].leaf = true;  // an empty leaf: <MEMO></MEMO> or <MEMO/>
        token = next_token(body, pos);
      } else {
        // The root occupies one place in `open`, so 64 aggregates may be open at once and the next
        // one is refused.
        if (open.size() > MAX_DEPTH) refuse("its tags nest too deeply.");
        open.push_back(index);
        // The token read ahead has not been handled yet, so it becomes the current one. If the
        // body ended there, the loop stops and the balance check below refuses the file.
        token = std::move(after);
      }
    }
    if (open.size() > 1) {
      refuse("its tags are not balanced: <" + nodes_[open.back()].name + "> is never closed.");
    }
  }

  // Decodes in a single pass and never rereads its own output, so "&amp;lt;" becomes "&lt;" and
  // not "<". Entities outside the table, numeric ones included, are kept as written.
  static std::string decode_entities(std::string_view s) {
    if (s.find('&') == std::string_view::npos) return std::string(s);
    static const std::pair<std::string_view, char> NAMED[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
        {"&nbsp;", ' '}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
      bool replaced = false;
      if (s[i] == '&') {
        for (const auto& [entity, ch] : NAMED) {
          if (s.substr(i, entity.size()) == entity) {
            out.push_back(ch);
            i += entity.size();
            replaced = true;
            break;
          }
        }
      }
      if (!replaced) out.push_back(s[i++]);
    }
    return out;
  }

  std::vector<Node> nodes_;
};

// --- From the tree to statements ---

// "20240315", "20240315120000.000[-5:EST]": the first eight digits.
std::optional<std::chrono::sys_days> read_date(std::string_view text) {
  // Reads fixed widths of 4, 2 and 2 digits and ignores what follows, so
  // "20240315120000.000[-5:EST]" gives 2024, 3 and 15 with no time zone shift. Fewer than eight
  // characters, or a non-digit among them, gives no date.
  text = trim(text);
  if (text.size() < 8) return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t widths[3] = {4, 2, 2};
  std::size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = 0; i < widths[p]; ++i, ++at) {
      const char ch = text[at];
      if (ch < '0' || ch > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (ch - '0');
    }
  }
  return common::make_date(parts[0], parts[1], parts[2]);
}

std::optional<double> number(const Tree& tree, std::size_t at, std::string_view path) {
  const std::string text = tree.text(at, path);
  if (text.empty()) return std::nullopt;
  return detail::read_amount(text);
}

// Turns the tree into statements. Securities are collected in the constructor, before a statement
// is read, because positions and trades refer to them by id and the list may stand anywhere in the
// file. The entry and skip counters run over the whole file, not per statement. It keeps only a
// reference to the tree, which must outlive it.
class Reader {
 public:
  explicit Reader(const Tree& tree) : tree_(tree) { read_securities(); }

  Document read() {
    Document doc;
    for (std::size_t at : tree_.find_all(tree_.root(), {"STMTRS", "CCSTMTRS", "INVSTMTRS"})) {
      doc.statements.push_back(statement(at));
    }
    if (doc.statements.empty()) refuse("it holds no bank, card or investment statement.");
    doc.skipped = skipped_;
    return doc;
  }

 private:
  void read_securities() {
    for (std::size_t info : tree_.find_all(tree_.root(), {"SECINFO"})) {
      Security s = security_at(info);
      s.name = tree_.text(info, "SECNAME");
      s.ticker = tree_.text(info, "TICKER");
      // Entries without an id are left out, so looking up an empty id never matches one of them.
      // When an id is listed twice, the later entry replaces the earlier.
      if (!s.unique_id.empty()) securities_[s.unique_id] = s;
    }
  }

  // The SECID below `at`, completed from the statement's list of securities.
  Security security_at(std::size_t at) const {
    Security s;
    s.unique_id = tree_.text(at, "SECID/UNIQUEID");
    s.unique_id_type = upper(tree_.text(at, "SECID/UNIQUEIDTYPE"));
    auto known = securities_.find(s.unique_id);
    // A listed security is returned whole, with its name and ticker. An unlisted one carries only
    // the id and id type found at this place.
    if (known != securities_.end()) return known->second;
    return s;
  }

  void count_entry() {
    // Callers count before they check an entry's fields, so skipped entries use up the limit too.
    // Exactly MAX_ENTRIES entries pass; one more refuses the whole file.
    if (++entries_ > MAX_ENTRIES) {
      throw Refusal(RefusalKind::unreadable_file,
                    "This file holds more than " + std::to_string(MAX_ENTRIES) +
                        " entries, more than one import takes. Download a shorter period.",
                    "file");
    }
  }

  Statement statement(std::size_t at) {
    Statement st;
    const std::string& name = tree_.at(at).name;
    // read passes only nodes of three names, so whatever is neither a bank nor a card statement is
    // an investment statement.
    st.kind = name == "STMTRS" ? AccountKind::bank
              : name == "CCSTMTRS" ? AccountKind::card
                                   : AccountKind::investment;
    const std::string currency = upper(tree_.text(at, "CURDEF"));
    if (!currency.empty()) st.currency = currency;
    for (const char* from : {"BANKACCTFROM/ACCTID", "CCACCTFROM/ACCTID", "INVACCTFROM/ACCTID"}) {
      if (st.account_id.empty()) st.account_id = tree_.text(at, from);
    }
    // Searches at any depth, which is how bank lines wrapped in INVBANKTRAN inside an investment
    // statement are found as well.
    for (std::size_t line : tree_.find_all(at, {"STMTTRN"})) read_line(line, st);
    if (auto bal = tree_.child(at, "LEDGERBAL")) {
      auto amount = number(tree_, *bal, "BALAMT");
      auto date = read_date(tree_.text(*bal, "DTASOF"));
      // A balance needs both its amount and its date. If either is missing the statement has no
      // balance, and this does not count as a skipped entry.
      if (amount && date) st.balance = Balance{*amount, *date};
    }
    if (auto list = tree_.child(at, "INVPOSLIST")) {
      for (std::size_t pos : tree_.at(*list).children) read_position(pos, st);
    }
    if (auto list = tree_.child(at, "INVTRANLIST")) {
      for (std::size_t tran : tree_.at(*list).children) read_trade(tran, st);
    }
    return st;
  }

  void read_line(std::size_t at, Statement& st) {
    count_entry();
    auto date = read_date(tree_.text(at, "DTPOSTED"));
    auto amount = number(tree_, at, "TRNAMT");
    if (!date || !amount) {
      ++skipped_;
      return;
    }
    Line line{*date, *amount, tree_.text(at, "FITID"), tree_.text(at, "NAME"),
              tree_.text(at, "MEMO")};
    // The payee may be given as a PAYEE aggregate instead of a plain NAME, so its inner name is
    // the fallback.
    if (line.payee.empty()) line.payee = tree_.text(at, "PAYEE/NAME");
    st.lines.push_back(std::move(line));
  }

  void read_position(std::size_t at, Statement& st) {
    auto inv = tree_.child(at, "INVPOS");
    // Children without an INVPOS are not positions and are neither counted nor reported as
    // skipped.
    if (!inv) return;
    count_entry();
    auto units = number(tree_, *inv, "UNITS");
    // Units are the one figure a position cannot do without; price, market value and price date
    // may each be absent.
    if (!units) {
      ++skipped_;
      return;
    }
    Position p;
    p.security = security_at(*inv);
    p.units = *units;
    p.unit_price = number(tree_, *inv, "UNITPRICE");
    p.market_value = number(tree_, *inv, "MKTVAL");
    p.price_date = read_date(tree_.text(*inv, "DTPRICEASOF"));
    st.positions.push_back(std::move(p));
  }

  void read_trade(std::size_t at, Statement& st) {
    const std::string& name = tree_.at(at).name;
    if (name == "DTSTART" || name == "DTEND") return;
    if (name == "INVBANKTRAN") return;  // its STMTTRN is read as a line
    std::optional<TradeKind> kind;
    // `body` is the node that holds the trade's fields. BUYSTOCK keeps them one level down in
    // INVBUY, and sales do the same with INVSELL, so `body` moves there; REINVEST and INCOME are
    // read directly.
    std::size_t body = at;
    if (name.starts_with("BUY")) {
      kind = TradeKind::buy;
      if (auto inner = tree_.child(at, "INVBUY")) body = *inner;
    } else if (name.starts_with("SELL")) {
      kind = TradeKind::sell;
      if (auto inner = tree_.child(at, "INVSELL")) body = *inner;
    } else if (name == "REINVEST") {
      kind = TradeKind::reinvest;
    } else if (name == "INCOME") {
      kind = TradeKind::income;
    }
    if (!kind) return;  // transfers, splits, journal entries: not trades of the account
    count_entry();
    auto date = read_date(tree_.text(body, "INVTRAN/DTTRADE"));
    auto total = number(tree_, body, "TOTAL");
    auto units = number(tree_, body, "UNITS");
    // Income such as a cash dividend has no units, so only the other kinds are skipped for lacking
    // them.
    if (!date || !total || (*kind != TradeKind::income && !units)) {
      ++skipped_;
      return;
    }
    Trade t;
    t.kind = *kind;
    t.date = *date;
    t.security = security_at(body);
    // The kind already tells the direction, so signs are dropped: a sale with UNITS -10 and TOTAL
    // 1500 is stored as 10 and 1500. Income without units gets 0.
    t.units = units ? std::abs(*units) : 0.0;
    if (*kind != TradeKind::income) {
      auto price = number(tree_, body, "UNITPRICE");
      if (price) t.unit_price = std::abs(*price);
    }
    t.total = std::abs(*total);
    t.id = tree_.text(body, "INVTRAN/FITID");
    t.income_type = upper(tree_.text(body, "INCOMETYPE"));
    st.trades.push_back(std::move(t));
  }

  const Tree& tree_;
  std::map<std::string, Security> securities_;
  std::size_t entries_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace

Document read_ofx(std::string_view bytes) {
  const std::string_view raw = detail::without_bom(bytes);
  // For blank input the search returns npos, and min turns that into the size, since substr would
  // throw for a start beyond the end. The head is then empty and the file is refused.
  const std::size_t start = std::min(raw.find_first_not_of(" \t\r\n"), raw.size());
  const std::string head = upper(raw.substr(start, 16));
  Header header;
  if (head.starts_with("OFXHEADER:")) {
    header = read_sgml_header(raw, start);
  } else if (head.starts_with("<?XML") || head.starts_with("<?OFX")) {
    header = read_xml_header(raw, start);
  } else if (head.starts_with("<OFX>")) {
    // A bare <OFX> has no header, so no character set is known and the choice is made from the
    // bytes below.
    header.body = start;
  } else {
    refuse("it does not start with an OFX header.");
  }

  std::string text;
  const std::string_view body = raw.substr(header.body);
  // A declared Windows-1252 or ISO-8859-1 is followed without testing the bytes. Declared UTF-8
  // must be valid or the file is refused. For another or no declaration, valid UTF-8 is kept and
  // the rest is read as Windows-1252.
  if (header.charset == "1252" || header.charset == "ISO-8859-1") {
    text = detail::from_windows_1252(body);
  } else if (header.charset == "UTF-8") {
    auto checked = detail::checked_utf8(body);
    if (!checked) refuse("it says it is UTF-8 text, but it is not.");
    text = std::move(*checked);
  } else if (common::is_utf8(body)) {
    text = std::string(body);  // plain ASCII, or UTF-8 whatever the header says
  } else {
    text = detail::from_windows_1252(body);
  }
  // The tree is a named local because Reader refers to it until read returns.
  const Tree tree(text);
  return Reader(tree).read();
}

}  // namespace statements
