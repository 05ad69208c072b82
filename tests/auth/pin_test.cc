/*
 * Exercises PIN storage and checking against real files in a fresh temporary directory for each
 * test. Calls go through a handle built from that directory and an optional installation key:
 * set_pin stores a signature of the trimmed PIN in pin.json, and verify_pin accepts a PIN only if
 * it matches that signature under the same key. Without an installation key, the signing key lives
 * in pin_key, made on first use. Tests damage or delete these two files between calls to fix which
 * failures give false and which throw.
 */
#include "auth/pin.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/lock.h"
#include "auth/pin_internal.h"

namespace {

namespace fs = std::filesystem;

// Default installation key of the fixture; with it no pin_key file appears, so directory listings
// show pin.json alone.
const std::string KEY = "installation-key-for-these-tests-35";

// A fresh data directory per test, removed afterwards.
class Pin : public ::testing::Test {
 protected:
  // mkdtemp overwrites the six X's in place, so it needs the writable buffer of tmpl. Throwing on
  // failure matters because an empty dir would turn dir / "pin.json" into a path in the working
  // directory.
  Pin() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-auth-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
  }
  // The error_code overload keeps a failed clean-up from throwing out of a destructor, which would
  // end the whole test program.
  ~Pin() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Leaving out the argument gives KEY; passing std::nullopt selects the mode that uses a pin_key
  // file.
  auth::PinFiles files(std::optional<std::string> key = KEY) const {
    return auth::pin_files(dir, key);
  }
  // A file that cannot be opened reads as an empty string, so a missing file and an empty one look
  // the same here.
  std::string read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call reads it.
  void write(const fs::path& p, const std::string& bytes) const {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The mask keeps the permission and set-id bits and drops the file type. The failure value
  // 0xFFFF is larger than 07777, so a missing file can never pass a mode comparison.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
  }
  // Directory iteration has no fixed order, so the names are sorted to compare with a literal
  // list. Subdirectories are listed but not entered.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

TEST_F(Pin, SignIsHmacSha256InLowerCaseHex) {
  // The published HMAC-SHA256 example for this key and message.
  auto f = files(std::string("key"));
  EXPECT_EQ(auth::detail::_sign(f, "The quick brown fox jumps over the lazy dog"),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  // RFC 4231, test case 2.
  EXPECT_EQ(auth::detail::_sign(files(std::string("Jefe")), "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_TRUE(entries().empty());  // an installation key never creates a key file
}

// The 75 bytes are 9 for the opening up to the quote of the value, 64 hex digits and 2 to close.
// The blanks and newline around 2468 must not reach the signature.
TEST_F(Pin, RecordIsOneLineOf75BytesOwnerOnly) {
  auto f = files();
  EXPECT_FALSE(auth::has_pin(f));
  auto result = auth::set_pin(f, "  2468\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "PIN set.");
  EXPECT_TRUE(auth::has_pin(f));
  std::string record = read(dir / "pin.json");
  EXPECT_EQ(record, R"({"sig": ")" + auth::detail::_sign(f, "2468") + R"("})");
  EXPECT_EQ(record.size(), 75u);
  EXPECT_EQ(mode(dir / "pin.json"), 0600u);
  EXPECT_EQ(entries(), std::vector<std::string>{"pin.json"});  // no temporary file left
}

TEST_F(Pin, ReplacingTheRecordKeepsItOwnerOnly) {
  auto f = files();
  // Starts from a record that group and others can read: overwriting it in place would keep mode
  // 0644, so the 0600 check below shows that replacing also tightens the mode.
  write(dir / "pin.json", "old");
  ::chmod((dir / "pin.json").c_str(), 0644);
  ASSERT_TRUE(auth::set_pin(f, "1357").ok);
  EXPECT_EQ(mode(dir / "pin.json"), 0600u);
  EXPECT_TRUE(auth::verify_pin(f, "1357"));
  ASSERT_TRUE(auth::set_pin(f, "8642").ok);
  EXPECT_FALSE(auth::verify_pin(f, "1357"));
  EXPECT_TRUE(auth::verify_pin(f, "8642"));
  EXPECT_EQ(entries(), std::vector<std::string>{"pin.json"});
}

// Length is counted in characters after trimming: "  12  " is six characters long but trims to two
// and is refused, while "1 34" keeps its inner blank and passes with four. Letters are accepted
// too, although the message speaks of digits.
TEST_F(Pin, SetPinTrimsAndNeedsFourCharacters) {
  struct Row {
    const char* name;
    std::string pin;
    bool ok;
    std::string stored_as;  // the trimmed PIN that verifies afterwards
  } rows[] = {
      {"two digits in blanks", "  12  ", false, ""},
      {"three digits", "123", false, ""},
      {"empty", "", false, ""},
      {"only blanks", " \t\r\n ", false, ""},
      {"four digits", "1234", true, "1234"},
      {"four letters", "abcd", true, "abcd"},
      {"inner blank counts", "1 34", true, "1 34"},
      {"tabs and newlines trimmed", "\t\n1234\r\n", true, "1234"},
      {"no-break spaces trimmed", "\u00a0\u30001234\u2003", true, "1234"},
      {"information separators trimmed", std::string("\x1c") + "1234\x1f", true, "1234"},
      {"three accented letters", " \u00e9\u00e9\u00e9 ", false, ""},  // 6 bytes, 3 characters
      {"four accented letters", "\u00e9\u00e9\u00e9\u00e9", true, "\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without a record; otherwise one left by an earlier accepted row would make
    // has_pin true for a refused PIN.
    fs::remove(dir / "pin.json");
    auto f = files();
    auto result = auth::set_pin(f, row.pin);
    EXPECT_EQ(result.ok, row.ok);
    EXPECT_EQ(result.message, row.ok ? "PIN set." : "Use at least 4 digits.");
    EXPECT_EQ(auth::has_pin(f), row.ok);
    if (row.ok) {
      EXPECT_TRUE(auth::verify_pin(f, row.stored_as));
      EXPECT_TRUE(auth::verify_pin(f, " " + row.stored_as + "\n"));
      // One extra character must fail, so a match on the leading part is not enough.
      EXPECT_FALSE(auth::verify_pin(f, row.stored_as + "5"));
    }
  }
}

TEST_F(Pin, ShortPinLeavesTheOldRecordAlone) {
  auto f = files();
  ASSERT_TRUE(auth::set_pin(f, "9999").ok);
  std::string before = read(dir / "pin.json");
  // Trims to two characters, so the refusal has to come before pin.json is touched.
  EXPECT_FALSE(auth::set_pin(f, " 12 ").ok);
  EXPECT_EQ(read(dir / "pin.json"), before);
}

// Each call builds a new handle, so the result depends on the directory and key alone. An absent
// PIN gives false instead of throwing.
TEST_F(Pin, RecordVerifiesOnlyUnderItsOwnKey) {
  ASSERT_TRUE(auth::set_pin(files(), "1234").ok);
  EXPECT_TRUE(auth::verify_pin(files(), "1234"));
  EXPECT_FALSE(auth::verify_pin(files(std::string("another key")), "1234"));
  EXPECT_FALSE(auth::verify_pin(files(), std::nullopt));
}

TEST_F(Pin, WithoutAnInstallationKeyOneKeyFileIsMadeAndReused) {
  auto f = files(std::nullopt);
  EXPECT_TRUE(entries().empty());  // nothing is made before it is needed
  ASSERT_TRUE(auth::set_pin(f, "1234").ok);
  EXPECT_EQ(entries(), (std::vector<std::string>{"pin.json", "pin_key"}));
  std::string key = read(dir / "pin_key");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(mode(dir / "pin_key"), 0600u);
  // The generated key is what signs: the record verifies under it as an installation key.
  EXPECT_TRUE(auth::verify_pin(files(key), "1234"));
  // Later uses, as after a restart, read the same key and never rewrite it.
  EXPECT_TRUE(auth::verify_pin(files(std::nullopt), "1234"));
  EXPECT_EQ(read(dir / "pin_key"), key);

  // A second data directory gets a key of its own.
  fs::create_directory(dir / "other");
  // The same PIN signed in two directories differs only if their keys differ.
  EXPECT_NE(auth::detail::_sign(auth::pin_files(dir / "other", std::nullopt), "1234"),
            auth::detail::_sign(f, "1234"));
}

// Eight threads race to make the first key. If two of them signed under different keys, the set of
// signatures would hold more than one value; the listing also shows that the losers leave no
// temporary files.
TEST_F(Pin, ConcurrentFirstUsesAgreeOnOneKey) {
  auto f = files(std::nullopt);
  std::vector<std::string> sigs(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sigs.size(); ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes its own
    // element of a vector sized beforehand, so no lock is needed, and the joins come before any
    // read.
    threads.emplace_back([&, i] { sigs[i] = auth::detail::_sign(f, "1234"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(sigs.begin(), sigs.end()).size(), 1u);
  EXPECT_EQ(entries(), std::vector<std::string>{"pin_key"});
}

// The key file holds 5 bytes where a generated key has 32. set_pin must throw before it writes a
// record, and the damaged file must stay as it was.
TEST_F(Pin, DamagedKeyFileIsAnErrorNotANewKey) {
  write(dir / "pin_key", "short");
  auto f = files(std::nullopt);
  EXPECT_THROW(auth::set_pin(f, "1234"), auth::PinKeyUnusable);
  EXPECT_FALSE(auth::has_pin(f));
  EXPECT_EQ(read(dir / "pin_key"), "short");
}

TEST_F(Pin, LostKeyBesideARecordIsAnErrorNotANewKey) {
  auto f = files(std::nullopt);
  ASSERT_TRUE(auth::set_pin(f, "1234").ok);
  EXPECT_NO_THROW(auth::check_pin_key(f));
  // With the record still there, a newly made key could never verify it, so the loss must surface
  // as an exception and no replacement file may appear.
  fs::remove(dir / "pin_key");
  EXPECT_THROW(auth::check_pin_key(f), auth::PinKeyUnusable);
  EXPECT_THROW(auth::verify_pin(f, "1234"), auth::PinKeyUnusable);
  EXPECT_FALSE(fs::exists(dir / "pin_key"));
  write(dir / "pin_key", "short");
  EXPECT_THROW(auth::check_pin_key(f), auth::PinKeyUnusable);
  EXPECT_THROW(auth::verify_pin(f, "1234"), auth::PinKeyUnusable);
  // An installation key, or no record, needs no key file.
  EXPECT_NO_THROW(auth::check_pin_key(files()));
  fs::remove(dir / "pin.json");
  // The damaged pin_key is still in place here; it is accepted because no record depends on it any
  // more.
  EXPECT_NO_THROW(auth::check_pin_key(f));
}

TEST_F(Pin, BrokenRecords) {
  auto f = files();
  const std::string good = R"({"sig": ")" + auth::detail::_sign(f, "1234") + R"("})";
  // wrong means verify_pin returns false, right that it returns true, error that it throws. Text
  // that does not parse, or an object without sig, is merely wrong; JSON of another shape, a sig
  // that is not an ASCII string, and invalid UTF-8 are errors.
  enum Outcome { wrong, right, error };
  struct Row {
    const char* name;
    std::string record;
    Outcome outcome;
  } rows[] = {
      {"not JSON", "not json", wrong},
      {"truncated", good.substr(0, 40), wrong},
      {"empty file", "", wrong},
      {"no sig member", "{}", wrong},
      {"other layout is fine",
       "{\n  \"other\": 1,\n  \"sig\": \"" + auth::detail::_sign(f, "1234") + "\"\n}\n", right},
      {"upper-case hex is another text",
       R"({"sig": ")" +
           [&] {
             // Upper-cases the correct signature, so only the letter case differs and the
             // comparison is shown to be exact.
             std::string s = auth::detail::_sign(f, "1234");
             for (char& ch : s)
               ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return s;
           }() +
           R"("})",
       wrong},
      {"short sig", R"({"sig": "abc"})", wrong},
      {"array", "[1, 2]", error},
      {"string", R"("sig")", error},
      {"number sig", R"({"sig": 5})", error},
      {"null sig", R"({"sig": null})", error},
      {"non-ASCII sig", R"({"sig": "caf\u00e9"})", error},
      {"bytes that are not UTF-8", "{\"sig\": \"\xff\"}", error},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write(dir / "pin.json", row.record);
    if (row.outcome == error) {
      EXPECT_THROW(auth::verify_pin(f, "1234"), std::runtime_error);
    } else {
      EXPECT_EQ(auth::verify_pin(f, "1234"), row.outcome == right);
    }
  }
}

TEST_F(Pin, MissingOrUnreadableRecordMakesEveryPinWrong) {
  auto f = files();
  // With no record at all, even an empty PIN must not match.
  EXPECT_FALSE(auth::verify_pin(f, ""));
  EXPECT_FALSE(auth::verify_pin(f, "1234"));
  // Something that exists but cannot be read as a file counts as a PIN that never matches.
  fs::create_directory(dir / "pin.json");
  EXPECT_TRUE(auth::has_pin(f));
  EXPECT_FALSE(auth::verify_pin(f, "1234"));
}

TEST_F(Pin, StartUpRuleUnlocksOnlyWithoutAPin) {
  {
    // The two LockState objects share nothing but the files in dir, so the second acts like a new
    // process that finds the PIN the first one stored.
    auth::LockState state{files()};
    auth::unlock_if_no_pin(state);
    EXPECT_FALSE(auth::is_locked(state));
    ASSERT_TRUE(auth::set_pin(state.pin(), "1234").ok);
  }
  auth::LockState state{files()};  // the next start
  auth::unlock_if_no_pin(state);
  EXPECT_TRUE(auth::is_locked(state));
}

// Each valid UTF-8 sequence counts once and each byte outside one counts by itself. The first
// mixed row is 2 + 1 + 3 bytes but 3 characters; "12" followed by two bytes of an unfinished
// three-byte sequence gives 2 + 2 = 4. Blanks are counted, as nothing is trimmed here.
TEST(CharCount, CodePointsAndStrayBytes) {
  struct Row {
    const char* name;
    std::string in;
    size_t chars;
  } rows[] = {
      {"plain", "1234", 4},
      {"two- and three-byte characters", "\u00a01\u3000", 3},
      {"zero-width space is a character", "\u200b12", 3},
      {"empty", "", 0},
      {"four-byte character", "\U0001F600x", 2},
      {"stray bytes counted one each", "\xff\xfe 1", 4},
      {"cut sequence at the end", "12\xe3\x80", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(auth::detail::char_count(row.in), row.chars);
  }
}

}  // namespace
