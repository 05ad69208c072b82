/*
 * Exercises the chart client without a network: a canned fetch function stands in for the
 * transport, hands back one fixed response and records what was requested. The tests cover the
 * addresses built, the conversion of response bodies into dated closes, and the reading of price
 * and currency from a quote. Failures are also sorted into lasting ones and transient ones that
 * may pass by themselves.
 */
#include "finance_lib/market/chart_client.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using market::ChartService;
using market::FetchRequest;
using market::FetchResult;

// Answers every request with one canned response and remembers the addresses asked for.
struct CannedFetch {
  explicit CannedFetch(FetchResult a) : answer(std::move(a)) {}

  FetchResult answer;
  std::vector<std::string> urls;
  std::vector<FetchRequest> seen;

  // The returned function captures this, so the CannedFetch must outlive the service using it and
  // must not be moved meanwhile. The tests keep it in a named local for that reason.
  market::FetchFn fn() {
    return [this](const FetchRequest& req) {
      urls.push_back(req.url);
      seen.push_back(req);
      // Returns a copy, so repeated requests get the same answer.
      return answer;
    };
  }
};

// An empty error text means an answer arrived, whatever its HTTP status; the case without an
// answer builds its FetchResult by hand with status 0.
FetchResult ok(std::string body, long status = 200) {
  return FetchResult{"", status, std::move(body)};
}

// Flattens a history to text such as "2024-03-11=10.500000 ", with a space after each row, the
// last one included. An empty history gives an empty string.
std::string dates(const market::History& rows) {
  std::string out;
  for (const auto& r : rows) {
    year_month_day d{r.date};
    char buf[64];
    // The casts are needed because calendar types cannot be passed through printf's variable
    // arguments.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u=%f ", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), r.close);
    out += buf;
  }
  return out;
}

// The symbol is percent-encoded byte by byte in UTF-8: the pound sign becomes %C2%A3 and ^ becomes
// %5E, while - and . stay as they are. The base address ends in a slash here, yet only one slash
// may appear before v8. A quote uses the same endpoint with range=1d.
TEST(ChartClient, AddressesEncodeTheSymbolAndTheRange) {
  CannedFetch f{ok(R"({"chart":{"result":[{"meta":{}}],"error":null}})")};
  ChartService svc{"https://q.example/", f.fn()};
  (void)market::history_by_period(svc, "£THG", "5d");
  (void)market::history_by_period(svc, "^GSPC", "max");
  (void)market::history_by_period(svc, "BRK-B", "10y");
  (void)market::get_quote(svc, "VOD.L");
  (void)market::history_by_range(svc, "AAPL", 2024y / March / 10d, 2024y / March / 15d);
  (void)market::history_by_range(svc, "AAPL", 2024y / March / 28d, 2024y / March / 28d);
  const std::vector<std::string> want = {
      "https://q.example/v8/finance/chart/%C2%A3THG?range=5d&interval=1d",
      "https://q.example/v8/finance/chart/%5EGSPC?range=max&interval=1d",
      "https://q.example/v8/finance/chart/BRK-B?range=10y&interval=1d",
      "https://q.example/v8/finance/chart/VOD.L?range=1d&interval=1d",
      // 2024-03-10 00:00 UTC up to (not including) 2024-03-16 00:00 UTC: the end day counts.
      "https://q.example/v8/finance/chart/AAPL?period1=1710028800&period2=1710547200&interval=1d",
      "https://q.example/v8/finance/chart/AAPL?period1=1711584000&period2=1711670400&interval=1d",
  };
  // Comparing whole vectors also proves that each call made exactly one request, in call order.
  EXPECT_EQ(f.urls, want);
  // Stops the test before seen[0] is read from an empty vector.
  ASSERT_FALSE(f.seen.empty());
  bool browser_agent = false;
  for (const auto& [name, value] : f.seen[0].headers) {
    browser_agent = browser_agent || (name == "User-Agent" && value.starts_with("Mozilla/5.0"));
  }
  EXPECT_TRUE(browser_agent);
}

// The untouched urls list shows that the reversed range is turned down before fetching, not
// because the "{}" body is unusable.
TEST(ChartClient, RangeEndingBeforeItStartsFailsWithoutARequest) {
  CannedFetch f{ok("{}")};
  ChartService svc{"http://q", f.fn()};
  EXPECT_FALSE(market::history_by_range(svc, "AAPL", 2024y / March / 30d, 2024y / March / 28d));
  EXPECT_TRUE(f.urls.empty());
}

// Dates come from the timestamp plus gmtoffset: 1710208800 is 02:00 UTC on 12 March, and -14400
// seconds moves it to 22:00 on 11 March. A missing timestamp list is an empty history, but
// timestamps without an equally long list of closes are a failure. Status 429 or 503, no answer
// and a truncated body are transient; 503 stays so even with well-formed JSON.
TEST(ChartClient, ReadsRowsOrFails) {
  struct Row {
    const char* name;
    FetchResult answer;
    std::optional<std::string> rows;  // nothing: the read fails
    bool transient = false;           // a failure that may pass by itself
  };
  const Row cases[] = {
      {"rows dated at the exchange; null closes dropped",
       // 2024-03-11 10:00 in Auckland is 2024-03-10 21:00 UTC; 2024-03-12 02:00 UTC is
       // 2024-03-11 22:00 in New York.
       ok(R"({"chart":{"result":[{"meta":{"gmtoffset":46800},
             "timestamp":[1710104400,1710190800,1710277200],
             "indicators":{"quote":[{"close":[10.5,null,11]}]}}],"error":null}})"),
       "2024-03-11=10.500000 2024-03-13=11.000000 "},
      {"negative offset",
       ok(R"({"chart":{"result":[{"meta":{"gmtoffset":-14400},"timestamp":[1710208800],
             "indicators":{"quote":[{"close":[5]}]}}],"error":null}})"),
       "2024-03-11=5.000000 "},
      {"no offset means UTC", ok(R"({"chart":{"result":[{"meta":{},"timestamp":[1710208800],
             "indicators":{"quote":[{"close":[5]}]}}],"error":null}})"),
       "2024-03-12=5.000000 "},
      {"no timestamps: empty history",
       ok(R"({"chart":{"result":[{"meta":{"gmtoffset":0},"indicators":{"quote":[{}]}}],"error":null}})"),
       ""},
      {"unknown symbol: 404 with an error object",
       ok(R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found"}}})",
          404),
       std::nullopt},
      {"error object with status 200",
       ok(R"({"chart":{"result":null,"error":{"code":"Bad Request"}}})"), std::nullopt},
      {"rate limited", ok("Too Many Requests\r\n", 429), std::nullopt, true},
      {"server error", ok(R"({"chart":{"result":[],"error":null}})", 503), std::nullopt, true},
      {"no answer", FetchResult{"Couldn't connect to server", 0, ""}, std::nullopt, true},
      {"a request that cannot succeed",
       FetchResult{"URL using bad/illegal format", 0, "", market::FetchFailure::refused},
       std::nullopt},
      {"body cut in a member", ok(R"({"chart":{"result":[{"meta":{"gmtoff)"), std::nullopt, true},
      {"body cut between values", ok(R"({"chart":{"result":[)"), std::nullopt, true},
      {"body cut in a UTF-8 sequence", ok("{\"chart\":\"\xC2"), std::nullopt, true},
      {"empty body", ok(""), std::nullopt, true},
      {"not JSON", ok("<html>"), std::nullopt},
      {"JSON with trailing text", ok(R"({"chart":{}} <html>)"), std::nullopt},
      {"not UTF-8 in the middle", ok("{\"chart\":\"\xff\"}"), std::nullopt},
      {"empty result array", ok(R"({"chart":{"result":[],"error":null}})"), std::nullopt},
      {"closes shorter than timestamps",
       ok(R"({"chart":{"result":[{"timestamp":[1710104400,1710190800],
             "indicators":{"quote":[{"close":[1]}]}}],"error":null}})"),
       std::nullopt},
      {"close that is text", ok(R"({"chart":{"result":[{"timestamp":[1710104400],
             "indicators":{"quote":[{"close":["1"]}]}}],"error":null}})"),
       std::nullopt},
      {"timestamps without closes",
       ok(R"({"chart":{"result":[{"timestamp":[1710104400]}],"error":null}})"), std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    CannedFetch f{row.answer};
    auto rows = market::history_by_period(ChartService{"http://q", f.fn()}, "X", "5d");
    // Fatal on purpose: with a history returned where none was expected, *row.rows below would
    // dereference an empty optional.
    ASSERT_EQ(rows.has_value(), row.rows.has_value());
    if (rows) {
      EXPECT_EQ(dates(*rows), *row.rows);
    } else {
      // The flag is compared only for failed reads, where it tells a caller whether trying again
      // may help.
      EXPECT_EQ(rows.transient, row.transient);
    }
  }
}

// Price and currency are read independently, so one bad field leaves the other usable. Types are
// strict: "152.3" as text is no price and 5 is no currency, while the integer 7 reads as 7.0. The
// currency keeps its letter case, as "GBp" shows.
TEST(ChartClient, QuoteReadsFailOneByOne) {
  struct Row {
    const char* name;
    const char* meta;
    std::optional<double> price;
    std::optional<std::string> currency;
  };
  const Row cases[] = {
      {"both", R"({"regularMarketPrice":152.3,"currency":"GBp"})", 152.3, "GBp"},
      {"integer price", R"({"regularMarketPrice":7,"currency":"USD"})", 7.0, "USD"},
      {"zero price reads", R"({"regularMarketPrice":0})", 0.0, std::nullopt},
      {"missing price", R"({"currency":"USD"})", std::nullopt, "USD"},
      {"null price", R"({"regularMarketPrice":null})", std::nullopt, std::nullopt},
      {"text price", R"({"regularMarketPrice":"152.3","currency":5})", std::nullopt, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    CannedFetch f{
        ok(std::string(R"({"chart":{"result":[{"meta":)") + row.meta + "}],\"error\":null}}")};
    auto quote = market::get_quote(ChartService{"http://q", f.fn()}, "X");
    ASSERT_TRUE(quote);
    // Compared as optionals, so a price of 0 must come back as a value and not as missing.
    EXPECT_EQ(market::read_last_price(*quote), row.price);
    EXPECT_EQ(market::read_currency(*quote), row.currency);
  }
  // An unknown symbol and a rate limit both fail the quote, but only the 429 is marked transient.
  CannedFetch missing{ok(R"({"chart":{"result":null,"error":{"code":"Not Found"}}})", 404)};
  auto unknown = market::get_quote(ChartService{"http://q", missing.fn()}, "X");
  EXPECT_FALSE(unknown);
  EXPECT_FALSE(unknown.transient);
  CannedFetch busy{ok("Too Many Requests", 429)};
  auto limited = market::get_quote(ChartService{"http://q", busy.fn()}, "X");
  EXPECT_FALSE(limited);
  EXPECT_TRUE(limited.transient);
}

}  // namespace
