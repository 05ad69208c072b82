// A data folder is trusted only when it and everything in it are this user's, and pin files are
// read only when they are real files of this user's. POSIX modes and owners; on Windows the
// program test covers the same through the owner of each file's security descriptor.
#include "port/files.h"

#if !defined(_WIN32)

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the file is on disk before a caller
// changes its mode or owner. An existing file is emptied first.
void put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Serves as both user and group id in the chown calls. Those run only as root, so it has to differ
// from 0 to stand for someone else.
constexpr uid_t NOBODY = 65534;
// Names are given without every ending: the rows below expect `pin.json` and `finance.db.bak` to
// be refused too, while `static` and `korvel` match neither name and pass.
const std::vector<std::string> DATA_NAMES = {"finance.db", "pin"};

TEST(DataFolder, OnlyAFolderOfOursAlone) {
  struct Row {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path&)> plant;
    const char* says;  // a part of the refusal, or nullptr when the folder is fit
  } rows[] = {
      {"a folder Korvel made", false, [](const fs::path& d) { put(d / "finance.db", ""); },
       nullptr},
      {"an older database readable by others (tightened, not refused)", false,
       [](const fs::path& d) {
         put(d / "finance.db", "");
         ::chmod((d / "finance.db").c_str(), 0644);
         ::chmod(d.c_str(), 0755);
       },
       nullptr},
      {"the program's own folder: its front end linked in, a file of another's", true,
       [](const fs::path& d) {
         fs::create_symlink("/usr/share", d / "static");
         put(d / "korvel", "");
         // ASSERT_EQ returns from this lambda only, so after a failed chown the row is still
         // checked, with the failure already recorded.
         ASSERT_EQ(::chown((d / "korvel").c_str(), NOBODY, NOBODY), 0);
       },
       nullptr},
      {"a folder others can write to", false, [](const fs::path& d) { ::chmod(d.c_str(), 0777); },
       "can be written by other users"},
      {"a folder its group can write to", false,
       [](const fs::path& d) { ::chmod(d.c_str(), 0770); }, "can be written by other users"},
      {"finance.db as a symbolic link", false,
       [](const fs::path& d) {
         // The link's target is a real file of ours in the same folder, so only the link itself
         // can cause the refusal.
         put(d / "elsewhere", "");
         fs::create_symlink(d / "elsewhere", d / "finance.db");
       },
       "finance.db is a symbolic link"},
      {"pin.json as a dangling symbolic link", false,
       [](const fs::path& d) { fs::create_symlink("/nonexistent/pin.json", d / "pin.json"); },
       "pin.json is a symbolic link"},
      {"a backup as a symbolic link", false,
       [](const fs::path& d) { fs::create_symlink("/etc/hostname", d / "finance.db.bak"); },
       "finance.db.bak is a symbolic link"},
      {"an empty finance.db another user planted", true,
       [](const fs::path& d) {
         put(d / "finance.db", "");
         ASSERT_EQ(::chown((d / "finance.db").c_str(), NOBODY, NOBODY), 0);
       },
       "finance.db belongs to another user"},
      {"a folder another user made", true,
       [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), NOBODY, NOBODY), 0); },
       "belongs to another user"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only root may give a file away. The other rows still run for an ordinary user.
    if (row.needs_root && ::geteuid() != 0) {
      std::cout << "skipped (needs root to make another user's file): " << row.name << "\n";
      continue;
    }
    // A new folder for each row, so nothing planted by one can decide the next.
    test_support::TempDir dir;
    const fs::path data = dir.path / "data";
    fs::create_directory(data);
    ::chmod(data.c_str(), 0700);
    // Planting comes after the chmod to 0700, so a row that sets 0777 or 0770 keeps that mode for
    // the check.
    row.plant(data);
    const std::string unfit = port::unfit_data_folder(data, DATA_NAMES);
    // An empty answer means the folder is fit; otherwise the text must hold both the expected
    // reason and the folder's path.
    if (row.says == nullptr) {
      EXPECT_EQ(unfit, "");
    } else {
      EXPECT_NE(unfit.find(row.says), std::string::npos) << unfit;
      EXPECT_NE(unfit.find(data.string()), std::string::npos) << "names the path: " << unfit;
    }
  }
}

TEST(DataFolder, ReadsOnlyARealFileOfOurs) {
  test_support::TempDir dir;
  put(dir.path / "pin.json", "{}");
  put(dir.path / "target", "{\"planted\": true}");
  fs::create_symlink(dir.path / "target", dir.path / "link.json");
  EXPECT_EQ(port::read_file(dir.path / "pin.json"), "{}");
  port::FileError error;
  // The target is readable and ours, so following the link would return its planted text instead
  // of nullopt.
  EXPECT_EQ(port::read_file(dir.path / "link.json", &error), std::nullopt);
  EXPECT_EQ(error.reason, "it is a symbolic link");
  // Creating the database never follows a link to create its target.
  fs::create_symlink(dir.path / "made-through-link", dir.path / "finance.db");
  // The link dangles here: a plain creating open would follow it and make `made-through-link`.
  port::create_owner_only_file(dir.path / "finance.db");
  EXPECT_FALSE(fs::exists(dir.path / "made-through-link"));
  if (::geteuid() != 0) {
    std::cout << "skipped (needs root): a file another user owns\n";
    return;
  }
  put(dir.path / "theirs.json", "{}");
  ASSERT_EQ(::chown((dir.path / "theirs.json").c_str(), NOBODY, NOBODY), 0);
  // Root can read the file whatever its mode, so nullopt here comes from the owner check, not from
  // a denied open.
  EXPECT_EQ(port::read_file(dir.path / "theirs.json", &error), std::nullopt);
  EXPECT_EQ(error.reason, "it belongs to another user");
}

}  // namespace

#endif
