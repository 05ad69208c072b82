#include "auth/pin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "auth/pin_internal.h"
#include "finance_lib/common/text.h"
#include "finance_lib/common/utf8.h"

namespace auth {

namespace {

namespace fs = std::filesystem;

constexpr size_t GENERATED_KEY_BYTES = 32;
constexpr size_t MIN_PIN_CHARS = 4;

std::runtime_error os_error(const std::string& what, const fs::path& path, int err) {
  return std::runtime_error(what + " " + path.string() + ": " + std::strerror(err));
}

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

void write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error("cannot write", path, errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Makes the directory entry of a rename or link durable; some file systems cannot, which
// costs durability only, never the file's content.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `bytes` to a new owner-only temporary file beside `target` and flushes it to disk, so
// the final name is only ever given to a complete file. Gives the temporary file's path.
fs::path write_temp_beside(const fs::path& target, std::string_view bytes) {
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  // mkostemp creates the file exclusively with mode 0600, so it is never readable by others.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw os_error("cannot create a file beside", target, errno);
  fs::path tmp = tmpl;
  try {
    write_all(fd, bytes, tmp);
    if (::fsync(fd) != 0) throw os_error("cannot flush", tmp, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw os_error("cannot write", tmp, err);
  }
  return tmp;
}

// Replaces `target` with `bytes` in one step: a reader sees the old file or the new one, never
// a partial one, also after a crash.
void replace_file(const fs::path& target, std::string_view bytes) {
  fs::path tmp = write_temp_beside(target, bytes);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw os_error("cannot replace", target, err);
  }
  sync_dir(target.parent_path());
}

// The generated key, or nothing when the key file does not exist yet. A key file that cannot
// be read or holds no key throws PinKeyUnusable.
std::optional<std::string> read_key_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  }
  ::close(fd);
  auto key = read_file(path);
  if (!key) throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  if (key->size() != GENERATED_KEY_BYTES) {
    OPENSSL_cleanse(key->data(), key->size());
    throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  }
  return key;
}

// Creates the key file with fresh random bytes unless it already exists. The complete file is
// linked into place, and link never replaces an existing name, so two first uses at once
// (threads or processes) agree on one key and nobody ever reads a half-written key.
void make_key_file(const fs::path& path) {
  unsigned char raw[GENERATED_KEY_BYTES];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random bytes for a PIN key");
  fs::path tmp;
  try {
    tmp = write_temp_beside(path, std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
  } catch (...) {
    OPENSSL_cleanse(raw, sizeof raw);
    throw;
  }
  OPENSSL_cleanse(raw, sizeof raw);
  int rc = ::link(tmp.c_str(), path.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc != 0 && err != EEXIST) throw os_error("cannot create the PIN key file", path, err);
  sync_dir(path.parent_path());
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
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  const unsigned char* ok =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), mac, &mac_len);
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) throw std::runtime_error("HMAC-SHA256 failed");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * mac_len);
  for (unsigned int i = 0; i < mac_len; ++i) {
    hex += HEX[mac[i] >> 4];
    hex += HEX[mac[i] & 0x0F];
  }
  return hex;
}

}  // namespace detail

bool has_pin(const PinFiles& files) {
  struct stat st {};
  if (::lstat(files.pin_file.c_str(), &st) == 0) return true;
  // Only a definite "not there" counts as no PIN: when in doubt the application stays locked.
  return errno != ENOENT && errno != ENOTDIR;
}

void check_pin_key(const PinFiles& files) {
  if (files.key || !has_pin(files)) return;
  std::optional<std::string> key = read_key_file(files.key_file);
  if (!key) throw PinKeyUnusable(PIN_KEY_UNUSABLE_MESSAGE);
  OPENSSL_cleanse(key->data(), key->size());
}

LockResult set_pin(const PinFiles& files, std::string_view pin) {
  std::string_view trimmed = trim_pin(pin);
  if (detail::char_count(trimmed) < MIN_PIN_CHARS) return {false, "Use at least 4 digits."};
  replace_file(files.pin_file, R"({"sig": ")" + detail::_sign(files, trimmed, true) + R"("})");
  return {true, "PIN set."};
}

bool verify_pin(const PinFiles& files, const std::optional<std::string>& pin) {
  if (!has_pin(files)) return false;
  // The record is replaced by rename, so this read sees the old file or the new one whole.
  std::optional<std::string> text = read_file(files.pin_file);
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
         CRYPTO_memcmp(stored.data(), given.data(), given.size()) == 0;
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
  struct stat st {};
  if (::lstat(files.failures_file.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? PinFailures{} : worst;
  }
  std::optional<std::string> text = read_file(files.failures_file);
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
  replace_file(files.failures_file, record.dump());
}

void clear_pin_failures(const PinFiles& files) {
  if (::unlink(files.failures_file.c_str()) != 0 && errno != ENOENT) {
    throw os_error("cannot remove", files.failures_file, errno);
  }
  sync_dir(files.failures_file.parent_path());
}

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
