// The program's entry: picks the variant and the data directory, starts the HTTP service on a
// loopback port on a background thread, waits for it, and opens the window (or, headless,
// prints the URL and serves until told to stop).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop_app {

// The launch variant: "terminal" exactly gives "Korvel Terminal", anything else "Korvel".
struct Variant {
  std::string variant;   // KORVEL_APP_VARIANT, empty when unset
  std::string app_name;  // window title and last component of the default data directory
};
Variant read_variant(const std::optional<std::string>& env_variant);

enum class Os { macos, windows, other };

// The operating system this program was built for, and the user's home directory.
Os current_os();
std::filesystem::path home_dir();

// Where the data lives and whether the lock screen's request gate guards it.
struct DataPlace {
  std::filesystem::path dir;
  bool lock_gate = true;
};

// Reads KORVEL_DATA_DIR as found (`env_data_dir`): absent, the per-user `default_dir`; a path,
// that path; present but empty, beside the program (`app_root`) with the gate off, for a
// development run. Pure: it creates nothing.
DataPlace resolve_data_dir(const std::optional<std::string>& env_data_dir,
                           const std::filesystem::path& default_dir,
                           const std::filesystem::path& app_root);

// The command line.
struct Options {
  bool headless = false;
  std::optional<int> port;  // headless only; 0 or absent picks a free port
  bool version = false;
  bool help = false;
};
// Parses argv; on a usage error gives nothing and writes the reason to `error`.
std::optional<Options> parse_args(const std::vector<std::string>& args, std::string& error);

extern const char* const USAGE;

// Runs the program; gives the process exit status.
int run(const Options& options);

}  // namespace desktop_app
