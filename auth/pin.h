// The optional PIN: a record in the data directory holding an HMAC-SHA256 of the PIN, never the
// PIN itself. A PIN counts as set exactly when the record file exists; only remove_pin deletes it.
//
// The signing key is an installation setting when one is given. Otherwise it is 32 random bytes
// made on first need in a file beside the record, readable by the owner only, and reused from
// then on. A record verifies only under the key it was signed with. The key and the PIN are
// never logged, shown or sent, and never appear in an error message.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace auth {

// Where the PIN record and the generated key live, and the installation's key if it gave one.
struct PinFiles {
  std::filesystem::path pin_file;       // "pin.json" in the data directory
  std::filesystem::path key_file;       // "pin_key" in the data directory; used only without `key`
  std::filesystem::path failures_file;  // "pin_failures.json": wrong PINs in a row
  std::optional<std::string> key;       // the installation's PIN signing key
};

// The files of the data directory `data_dir`; touches nothing on disk.
PinFiles pin_files(const std::filesystem::path& data_dir, const std::optional<std::string>& key);

// The outcome of a lock-screen action: `ok`, and the message the user sees.
struct LockResult {
  bool ok = false;
  std::string message;
};

// Whether anything exists at the record's path.
bool has_pin(const PinFiles& files);

// A PIN is set but the generated key it was signed with is gone or damaged: no PIN can be
// checked any more. A fresh key would make the owner's PIN fail for good, so none is made.
struct PinKeyUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the user is told when the PIN key is unusable, and what to do about it.
inline constexpr const char* PIN_KEY_UNUSABLE_MESSAGE =
    "The PIN cannot be checked: its key file (pin_key in the data folder) is missing or "
    "damaged. To start over without a PIN, remove pin.json and pin_key from the data folder "
    "and restart Korvel, then set a new PIN.";

// Throws PinKeyUnusable when a PIN is set, no installation key is given and the generated key
// file is missing, unreadable or not a key. Anything else passes.
void check_pin_key(const PinFiles& files);

// Trims white space; fewer than 4 characters gives (false, "Use at least 4 digits.") and leaves
// any record alone; otherwise replaces the record atomically (owner-only, never half-written)
// and gives (true, "PIN set."). A missing generated key is made afresh (the record that needed
// it is replaced); a damaged one throws PinKeyUnusable. Throws std::runtime_error when the
// record cannot be written.
LockResult set_pin(const PinFiles& files, std::string_view pin);

// Deletes the record, the count of wrong PINs and the generated key, leaving the data directory
// as if no PIN had been set (a key that was lost or damaged goes with it). Gives (true, "PIN removed."), or (false, "No PIN is set.") when
// there was none. Throws std::runtime_error when a file exists and cannot be removed.
LockResult remove_pin(const PinFiles& files);

// Whether the trimmed `pin` (nothing counts as empty) matches the record, compared in constant
// time. A missing, unreadable or non-JSON record makes every PIN wrong. A record that is not
// UTF-8, not a JSON object, or whose "sig" is not ASCII text throws std::runtime_error; a
// record whose generated key is missing or damaged throws PinKeyUnusable.
bool verify_pin(const PinFiles& files, const std::optional<std::string>& pin);

// Wrong PINs in a row, kept on disk beside the record so that a restart does not forget them.
// Only the owner can read or write the file.
struct PinFailures {
  int count = 0;
  double last = 0.0;  // the latest one, seconds since the Unix epoch
};

// The wrong PINs answered without delay; every later attempt waits `pin_delay_seconds`.
inline constexpr int FREE_PIN_ATTEMPTS = 10;
// The wait before the first attempt past the free ones; it doubles with each wrong PIN after.
inline constexpr double FIRST_PIN_DELAY_SECONDS = 5.0;
// The longest wait between two attempts: 15 minutes.
inline constexpr double MAX_PIN_DELAY_SECONDS = 900.0;

// How long after the last of `count` wrong PINs in a row the next attempt may be made: 0 up to
// FREE_PIN_ATTEMPTS, then 5 s, 10 s, 20 s and so on, never more than MAX_PIN_DELAY_SECONDS.
double pin_delay_seconds(int count);

// The recorded wrong PINs; none when there is no file. A file that cannot be read or makes no
// sense counts as the most wrong PINs (the longest wait), never as none.
PinFailures read_pin_failures(const PinFiles& files);

// Replaces the record of wrong PINs atomically (owner-only, never half-written). Throws
// std::runtime_error when it cannot be written.
void write_pin_failures(const PinFiles& files, const PinFailures& failures);

// Forgets the wrong PINs. Throws std::runtime_error when the file exists and cannot be removed.
void clear_pin_failures(const PinFiles& files);

}  // namespace auth
