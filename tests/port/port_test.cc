// The operating system's layers, tested through their common interface: the same cases run
// against OpenSSL and POSIX files on Linux and against BCrypt and access lists on Windows.
#ifdef _WIN32
#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "port/crypto.h"
#include "port/files.h"
#include "port/net.h"
#include "port/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string hex(const port::Sha256& mac) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : mac) {
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

// Whether only the owner may use `path`: no bits for group or others here; on Windows a
// protected access list whose every entry is for the current user. Wine keeps no access lists
// on a Unix file system (it makes one up from the modes when asked), so under Wine the lists
// can be set but not read back, and only a real Windows checks them.
bool owner_only(const fs::path& path) {
#ifdef _WIN32
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return true;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char user[256];
  DWORD size = sizeof user;
  GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  bool ok = dacl && (control & SE_DACL_PROTECTED) && dacl->AceCount > 0;
  for (WORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ok = GetAce(dacl, i, &ace) &&
         static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
         EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, me);
  }
  LocalFree(sd);
  return ok;
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
#endif
}

TEST(Crypto, HmacSha256MatchesPublishedVectors) {
  // RFC 4231, test cases 1, 2 and 6 (a key longer than the hash's block).
  struct Row {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;
  };
  const Row cases[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"empty message", "key", "",
       "5d5d139563c95b5967b9bd9a8c9b233a9dedb45072794cd232dc1b74832607d0"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    port::Sha256 mac{};
    ASSERT_TRUE(port::hmac_sha256(row.key, row.data, mac));
    EXPECT_EQ(hex(mac), row.mac);
  }
}

TEST(Crypto, RandomBytesDifferEachTime) {
  unsigned char a[32] = {};
  unsigned char b[32] = {};
  ASSERT_TRUE(port::random_bytes(a, sizeof a));
  ASSERT_TRUE(port::random_bytes(b, sizeof b));
  EXPECT_FALSE(port::equal_constant_time(a, b, sizeof a));
  unsigned char zero[32] = {};
  EXPECT_FALSE(port::equal_constant_time(a, zero, sizeof a));
}

TEST(Crypto, ConstantTimeCompareAndWipe) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row cases[] = {
      {"abcd", "abcd", true}, {"abcd", "abce", false}, {"abcd", "xbcd", false}, {"", "", true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(port::equal_constant_time(row.a, row.b, std::char_traits<char>::length(row.a)),
              row.equal);
  }
  char secret[] = "secret";
  port::wipe(secret, sizeof secret);
  EXPECT_TRUE(port::equal_constant_time(secret, "\0\0\0\0\0\0\0", sizeof secret));
}

TEST(Files, ReplaceWritesAWholeOwnerOnlyFile) {
  test_support::TempDir dir;
  fs::path file = dir.path / "record.json";
  EXPECT_EQ(port::presence(file), port::Presence::absent);
  port::replace_file(file, "first");
  port::replace_file(file, "second, longer");
  EXPECT_EQ(port::read_file(file), "second, longer");
  EXPECT_EQ(port::presence(file), port::Presence::present);
  EXPECT_TRUE(owner_only(file));
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, CreateOnceNeverReplaces) {
  test_support::TempDir dir;
  fs::path file = dir.path / "key";
  EXPECT_TRUE(port::create_file_once(file, std::string("one\0two", 7), "cannot create"));
  EXPECT_FALSE(port::create_file_once(file, "other", "cannot create"));
  EXPECT_EQ(port::read_file(file), std::string("one\0two", 7));
  EXPECT_TRUE(owner_only(file));
  EXPECT_THROW(port::create_file_once(dir.path / "missing" / "key", "x", "cannot create"),
               std::runtime_error);
}

TEST(Files, ReadAndRemoveTellAMissingFileApart) {
  test_support::TempDir dir;
  fs::path file = dir.path / "gone";
  port::FileError error;
  EXPECT_EQ(port::read_file(file, &error), std::nullopt);
  EXPECT_TRUE(error.missing);
  EXPECT_FALSE(error.reason.empty());
  EXPECT_NO_THROW(port::remove_file(file));
  port::replace_file(file, "x");
  port::remove_file(file);
  EXPECT_EQ(port::presence(file), port::Presence::absent);
  EXPECT_EQ(port::presence(dir.path / "gone" / "deeper"), port::Presence::absent);
}

TEST(Files, OwnerOnlyFoldersAndFiles) {
  test_support::TempDir dir;
  fs::path folder = dir.path / "data";
  fs::create_directory(folder);
  port::make_owner_only_dir(folder);
  EXPECT_TRUE(owner_only(folder));
  fs::path db = folder / "finance.db";
  port::create_owner_only_file(db);
  EXPECT_TRUE(fs::is_regular_file(db));
  EXPECT_TRUE(owner_only(db));
  // An existing file is neither emptied nor replaced.
  port::replace_file(db, "content");
  port::create_owner_only_file(db);
  EXPECT_EQ(port::read_file(db), "content");
  // A file someone opened to others is closed again; a missing one is no error.
  fs::path open_file = dir.path / "shared";
  {
    std::FILE* f = std::fopen(open_file.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  fs::permissions(open_file, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
  port::restrict_to_owner(open_file);
  EXPECT_TRUE(owner_only(open_file));
  EXPECT_NO_THROW(port::restrict_to_owner(dir.path / "absent"));
}

TEST(Files, StampsNameTheVersionOfAFile) {
  test_support::TempDir dir;
  fs::path file = dir.path / "page.html";
  EXPECT_EQ(port::file_stamp(file), std::nullopt);
  port::replace_file(file, "<html>");
  auto stamp = port::file_stamp(file);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 6u);
  EXPECT_GE(stamp->mtime_nsec, 0);
  EXPECT_LT(stamp->mtime_nsec, 1'000'000'000);
  EXPECT_LE(std::abs(static_cast<double>(stamp->mtime - std::time(nullptr))), 3600.0);
}

TEST(Files, Utf8PathsForSqlite) {
  fs::path p = fs::path(u8"d\u00e9j\u00e0") / "finance.db";
  std::string text = port::utf8_path(p);
  EXPECT_NE(text.find("d\xc3\xa9j\xc3\xa0"), std::string::npos) << text;
}

TEST(Net, LoopbackProbes) {
  std::uint16_t freed = port::free_loopback_port();
  ASSERT_NE(freed, 0);
  // Nothing listens on a port just freed.
  EXPECT_FALSE(port::loopback_connects(freed, 200));
  EXPECT_EQ(port::route_ipv4("not an address"), std::nullopt);
}

TEST(Process, ProgramAndHomeFolders) {
  EXPECT_TRUE(fs::is_directory(port::program_dir()));
  EXPECT_FALSE(port::home_dir().empty());
}

}  // namespace
