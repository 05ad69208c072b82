#include "auth/pin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "auth/pin_internal.h"
#include "finance_lib/common/text.h"
#include "finance_lib/common/utf8.h"
#include "port/crypto.h"
#include "port/files.h"

namespace auth {

namespace {

namespace fs = std::filesystem;

constexpr size_t GENERATED_KEY_BYTES = 32;
constexpr size_t MIN_PIN_CHARS = 4;

// Without the white space that a PIN typed or pasted with blanks around it may carry.
std::string_view trim_pin(std::string_view pin) {
  return common::trim_white_space(pin, common::WhiteSpace::unicode_and_separators);
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The generated key, or nothing when the key file does not exist yet. A key file that cannot
// be read or holds no key throws PinKeyUnusable.
std::optional<std::string> read_key_file(const fs::path& path) {
  port::FileError error;
  auto key = port::read_file(path, &error);
  if (!key) {
    if (error.missing) return std::nullopt;
    throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  }
  if (key->size() != GENERATED_KEY_BYTES) {
    port::wipe(key->data(), key->size());
    throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  }
  return key;
}

// Creates the key file with fresh random bytes unless it already exists. The complete file is
// put in place without ever replacing an existing one, so two first uses at once (threads or
// processes) agree on one key and nobody ever reads a half-written key.
void make_key_file(const fs::path& path) {
  unsigned char raw[GENERATED_KEY_BYTES];
  if (!port::random_bytes(raw, sizeof raw)) {
    throw std::runtime_error("no random bytes for a PIN key");
  }
  try {
    port::create_file_once(path, std::string_view(reinterpret_cast<const char*>(raw), sizeof raw),
                           "cannot create the PIN key file");
  } catch (...) {
    port::wipe(raw, sizeof raw);
    throw;
  }
  port::wipe(raw, sizeof raw);
}

// A missing key file is made, unless a record exists that the lost key signed and the key is
// not wanted for a record about to replace it (`for_new_record`): a new key would make that
// record fail for good without a word. A damaged key file is never replaced.
std::string signing_key(const PinFiles& files, bool for_new_record) {
  if (files.key) return *files.key;
  if (auto key = read_key_file(files.key_file)) return std::move(*key);
  if (!for_new_record && has_pin(files)) throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  make_key_file(files.key_file);
  if (auto key = read_key_file(files.key_file)) return std::move(*key);
  throw std::runtime_error("the PIN key file vanished: " + files.key_file.string());
}

}  // namespace

namespace detail {

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) {
    auto cp = common::decode_utf8(text, pos);
    pos += cp ? cp->length : 1;
  }
  return count;
}

}  // namespace detail

PinFiles pin_files(const fs::path& data_dir, const std::optional<std::string>& key) {
  return PinFiles{data_dir / "pin.json", data_dir / "pin_key", data_dir / "pin_failures.json", key};
}

namespace detail {

std::string _sign(const PinFiles& files, std::string_view pin, bool for_new_record) {
  std::string key = signing_key(files, for_new_record);
  port::Sha256 mac{};
  bool ok = port::hmac_sha256(key, pin, mac);
  port::wipe(key.data(), key.size());
  if (!ok) throw std::runtime_error("HMAC-SHA256 failed");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * mac.size());
  for (unsigned char byte : mac) {
    hex += HEX[byte >> 4];
    hex += HEX[byte & 0x0F];
  }
  return hex;
}

}  // namespace detail

bool has_pin(const PinFiles& files) {
  // Only a definite "not there" counts as no PIN: when in doubt the application stays locked.
  return port::presence(files.pin_file) != port::Presence::absent;
}

void check_pin_key(const PinFiles& files) {
  if (files.key || !has_pin(files)) return;
  std::optional<std::string> key = read_key_file(files.key_file);
  if (!key) throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  port::wipe(key->data(), key->size());
}

LockResult set_pin(const PinFiles& files, std::string_view pin) {
  std::string_view trimmed = trim_pin(pin);
  if (detail::char_count(trimmed) < MIN_PIN_CHARS) return {false, "Use at least 4 digits."};
  port::replace_file(files.pin_file,
                     R"({"sig": ")" + detail::_sign(files, trimmed, true) + R"("})");
  return {true, "PIN set."};
}

bool verify_pin(const PinFiles& files, const std::optional<std::string>& pin) {
  if (!has_pin(files)) return false;
  // The record is replaced by rename, so this read sees the old file or the new one whole.
  std::optional<std::string> text = port::read_file(files.pin_file);
  if (!text) return false;
  if (!common::is_utf8(*text)) throw std::runtime_error("the PIN record is not UTF-8 text");
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (record.is_discarded()) return false;
  if (!record.is_object()) throw std::runtime_error("the PIN record is not a JSON object");
  std::string given = detail::_sign(files, trim_pin(pin.value_or("")));
  std::string stored;
  if (auto it = record.find("sig"); it != record.end()) {
    if (!it->is_string() || !is_ascii(it->get_ref<const std::string&>())) {
      throw std::runtime_error("the PIN record's signature is not ASCII text");
    }
    stored = it->get<std::string>();
  }
  // A length mismatch says nothing about where the texts differ; equal lengths are compared
  // in constant time.
  return stored.size() == given.size() &&
         port::equal_constant_time(stored.data(), given.data(), given.size());
}

double pin_delay_seconds(int count) {
  if (count < FREE_PIN_ATTEMPTS) return 0.0;
  double delay = FIRST_PIN_DELAY_SECONDS;
  for (int i = FREE_PIN_ATTEMPTS; i < count && delay < MAX_PIN_DELAY_SECONDS; ++i) delay *= 2;
  return std::min(delay, MAX_PIN_DELAY_SECONDS);
}

PinFailures read_pin_failures(const PinFiles& files) {
  // A record someone damaged, or one we cannot read, must not hand out free attempts.
  const PinFailures worst{std::numeric_limits<int>::max(), 0.0};
  if (port::Presence p = port::presence(files.failures_file); p != port::Presence::present) {
    return p == port::Presence::absent ? PinFailures{} : worst;
  }
  std::optional<std::string> text = port::read_file(files.failures_file);
  if (!text) return worst;
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object()) return worst;
  auto count = record.find("count");
  auto last = record.find("last");
  if (count == record.end() || !count->is_number_integer() || last == record.end() ||
      !last->is_number() || count->get<std::int64_t>() < 0 || !std::isfinite(last->get<double>())) {
    return worst;
  }
  std::int64_t n =
      std::min<std::int64_t>(count->get<std::int64_t>(), std::numeric_limits<int>::max());
  return PinFailures{static_cast<int>(n), last->get<double>()};
}

void write_pin_failures(const PinFiles& files, const PinFailures& failures) {
  nlohmann::json record = {{"count", failures.count}, {"last", failures.last}};
  port::replace_file(files.failures_file, record.dump());
}

void clear_pin_failures(const PinFiles& files) { port::remove_file(files.failures_file); }

LockResult remove_pin(const PinFiles& files) {
  if (!has_pin(files)) return {false, "No PIN is set."};
  // The count goes first: a record left behind by a failure still has its count of wrong PINs.
  clear_pin_failures(files);
  for (const fs::path& file : {files.pin_file, files.key_file}) {
    if (file == files.key_file && files.key) continue;  // the installation's key is no file here
    std::error_code ec;
    if (!fs::remove_all(file, ec) && ec) {
      throw std::runtime_error("cannot remove " + file.string() + ": " + ec.message());
    }
  }
  return {true, "PIN removed."};
}

}  // namespace auth
