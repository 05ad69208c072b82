/*
 * Stores, reads and checks files through the Win32 API, with access lists in the place of modes.
 * write_temp_beside creates a file under a random name with the list OwnerOnly builds, flushes and
 * closes it; replace_file and create_file_once then move it to its final name, differing only in
 * whether an existing file may be replaced. trusted_owner decides whose files are accepted, both
 * for the handle read_file has opened and for the paths unfit_data_folder examines. Error codes
 * are taken from GetLastError before another call can change them, then turned into UTF-8 text by
 * reason.
 */
#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "port/crypto.h"
#include "port/files.h"

namespace port {

namespace {

namespace fs = std::filesystem;

// The first conversion only measures, the second fills the string. Lengths are passed explicitly,
// so no terminating null is counted. Empty input returns early because the conversion call treats
// a length of zero as an error.
std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The system's words for an error code, without the trailing line break.
std::string reason(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When the system has no text for the code, the number itself is given, such as "error 1234".
  // The buffer was allocated by FormatMessageW and has to be released with LocalFree, after the
  // copy is made.
  std::wstring words = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
    words.pop_back();
  return utf8(words);
}

[[noreturn]] void throw_os_error(const std::string& what, const fs::path& path, DWORD code) {
  std::string message = what + " " + utf8_path(path) + ": " + reason(code);
  if (is_disk_full_error(static_cast<int>(code))) throw DiskFull(message);
  throw std::runtime_error(message);
}

// Win32 has two values for "no handle": CreateFileW gives INVALID_HANDLE_VALUE, other calls null.
// unique_ptr skips the deleter only for null, so the other value is caught here.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// An access list with one entry, full control for the user this process runs as, protected
// from the entries a parent folder would pass down: the Windows form of modes 0600 and 0700.
// Folders pass the entry on to what is created in them.
class OwnerOnly {
 public:
  // Builds the list in steps, and any failed step returns early with `ready_` still false. From
  // then on attributes() gives null and apply() gives false, so no half-built list is handed out.
  explicit OwnerOnly(bool folder) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    Handle token_handle(token);
    DWORD size = 0;
    // This call only asks for the size. The second fills `user_` with a TOKEN_USER and the SID it
    // points to, so `sid` stays valid only while that buffer is left alone.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (!GetTokenInformation(token, TokenUser, user_.data(), size, &size)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already contains the first 4 bytes of the SID, so the sum is slightly
    // generous: for a 28-byte SID it is 8 + 12 + 28 = 48 bytes, where 44 would do.
    DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    // The inherit flags make files and subfolders created in a folder receive the same entry; a
    // single file has nothing to pass on.
    DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    // `attributes_` points to `descriptor_`, which points into `acl_`. The object must therefore
    // stay alive and in place for as long as a caller uses attributes().
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }

  // For creating a file or folder; nothing when the list could not be built.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

  // Puts the list on an existing file or folder.
  bool apply(const fs::path& path) {
    if (!ready_) return false;
    // Both flags are needed: the first replaces the list, the second cuts off entries inherited
    // from the parent folder. The result is false when the system refuses.
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, reinterpret_cast<ACL*>(acl_.data()),
                                 nullptr) == ERROR_SUCCESS;
  }

 private:
  // Byte buffers rather than text: `user_` holds the token's user record, `acl_` the finished
  // access list.
  std::string user_;
  std::string acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  // Set as the last step of the constructor, so true means that the list, descriptor and
  // attributes are complete.
  bool ready_ = false;
};

// Whether a file or folder whose owner is `owner` may hold this user's data: it is this user's,
// or the system's or the administrators' (who can read everything of every user anyway).
bool trusted_owner(PSID owner) {
  // The SID comparisons below need a valid SID, so a missing or malformed owner is turned down
  // first.
  if (owner == nullptr || !IsValidSid(owner)) return false;
  if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
    return true;
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  Handle token_handle(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  // A size of zero means that even the measuring call gave nothing; like any other failure here it
  // counts as not trusted.
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return false;
  return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != FALSE;
}

// Whether the owner of the security descriptor of `path` (not followed if a reparse point) is
// trusted; false when it cannot be read.
bool trusted_owner_of(const fs::path& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // `owner` points into `descriptor`, so the check has to come before LocalFree.
  const bool trusted = trusted_owner(owner);
  LocalFree(descriptor);
  return trusted;
}

// A new name beside `target` that nothing else uses: a leading dot and random hex digits.
fs::path temp_name_beside(const fs::path& target) {
  unsigned char raw[8] = {};
  random_bytes(raw, sizeof raw);
  static constexpr char HEX[] = "0123456789abcdef";
  std::wstring suffix;
  // Each byte gives two digits, high half first: 0xA7 becomes "a7", and the 8 bytes make 16
  // digits.
  for (unsigned char b : raw) {
    suffix += static_cast<wchar_t>(HEX[b >> 4]);
    suffix += static_cast<wchar_t>(HEX[b & 0x0F]);
  }
  return target.parent_path() / (L"." + target.filename().wstring() + L"." + suffix);
}

// Writes `bytes` to a new owner-only file beside `target`, flushed to disk, and gives its path:
// the final name is only ever given to a complete file.
fs::path write_temp_beside(const fs::path& target, std::string_view bytes) {
  OwnerOnly owner_only(false);
  fs::path tmp = temp_name_beside(target);
  // CREATE_NEW fails if the name is taken, so an existing file is never overwritten. Share mode 0
  // keeps others from opening the file while it is being written.
  Handle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, owner_only.attributes(), CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    throw_os_error("cannot create a file beside", target, GetLastError());
  }
  DWORD code = ERROR_SUCCESS;
  while (!bytes.empty() && code == ERROR_SUCCESS) {
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so a round offers at most 1 GiB: 2.5 GiB goes out in three
    // rounds. Without the cap, a remainder of exactly 4 GiB would be cast to 0.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) code = GetLastError();
    bytes.remove_prefix(written);
  }
  if (code == ERROR_SUCCESS && !FlushFileBuffers(file.get())) code = GetLastError();
  // Closed before any delete or move: with share mode 0, DeleteFileW here and MoveFileExW in the
  // callers would fail on the still open file.
  file.reset();
  if (code != ERROR_SUCCESS) {
    DeleteFileW(tmp.c_str());
    throw_os_error("cannot write", tmp, code);
  }
  return tmp;
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path, FileError* error) {
  // A reparse point (a symbolic link, a junction) is opened as itself, not followed.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (error) {
      *error =
          FileError{code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND, reason(code)};
    }
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (error) *error = FileError{false, "it is a symbolic link"};
    return std::nullopt;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The owner is read through the open handle, so the answer concerns the very file whose bytes
  // are read below, even if the path has since been given to another.
  const bool ours = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                    &owner, nullptr, nullptr, nullptr,
                                    &descriptor) == ERROR_SUCCESS &&
                    trusted_owner(owner);
  if (descriptor) LocalFree(descriptor);
  if (!ours) {
    if (error) *error = FileError{false, "it belongs to another user"};
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      if (error) *error = FileError{false, reason(GetLastError())};
      return std::nullopt;
    }
    // A successful read of zero bytes marks the end of the file; an empty file thus gives an empty
    // string, not nullopt.
    if (n == 0) break;
    text.append(buf, n);
  }
  return text;
}

Presence presence(const fs::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return Presence::present;
  DWORD code = GetLastError();
  // Only these two codes prove that nothing is there. Others, such as a denied access, leave the
  // question open.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Presence::absent
                                                                      : Presence::unknown;
}

void replace_file(const fs::path& target, std::string_view bytes) {
  fs::path tmp = write_temp_beside(target, bytes);
  // With the write-through flag the call returns only once the move has reached the disk, so no
  // separate flush of the folder follows, unlike in files_posix.cc.
  if (!MoveFileExW(tmp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(tmp.c_str());
    throw_os_error("cannot replace", target, code);
  }
}

// A move without MOVEFILE_REPLACE_EXISTING never replaces an existing name.
bool create_file_once(const fs::path& target, std::string_view bytes, const std::string& failure) {
  fs::path tmp = write_temp_beside(target, bytes);
  if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  DWORD code = GetLastError();
  DeleteFileW(tmp.c_str());
  // Either code means that the name was already taken. The existing file stays as it was, and the
  // temporary one is already deleted.
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  throw_os_error(failure, target, code);
}

bool is_disk_full_error(int system_error) {
  const auto code = static_cast<DWORD>(system_error);
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

void remove_file(const fs::path& path) {
  if (DeleteFileW(path.c_str())) return;
  DWORD code = GetLastError();
  // A missing file or folder already gives the state the caller wants.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
  throw_os_error("cannot remove", path, code);
}

std::string unfit_data_folder(const fs::path& dir, const std::vector<std::string>& data_names) {
  auto is_data = [&data_names](const fs::path& entry) {
    const std::string name = entry.filename().string();
    return std::any_of(data_names.begin(), data_names.end(),
                       [&name](const std::string& start) { return name.starts_with(start); });
  };
  const std::string name = utf8_path(dir);
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return "The data folder " + name + " cannot be examined: " + reason(GetLastError()) + ".";
  }
  // Tested before the folder attribute, because a link to a folder carries both attributes and
  // would otherwise pass as a real one.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "The data folder " + name + " is a link; Korvel uses only a real folder of its own.";
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "The data folder " + name + " is not a folder.";
  if (!trusted_owner_of(dir)) {
    return "The data folder " + name +
           " belongs to another user; move it away, and Korvel makes a new one of its own.";
  }
  std::error_code ec;
  // With `ec` the iterator does not throw: an error ends the loop and is reported after it.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (!is_data(entry)) continue;
    const DWORD a = GetFileAttributesW(entry.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) continue;  // gone meanwhile
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return utf8_path(entry) +
             " is a link; Korvel keeps only real files of its own in its data folder. Remove the "
             "link and start again.";
    }
    if (!trusted_owner_of(entry)) {
      return utf8_path(entry) +
             " belongs to another user; Korvel does not trust it. Remove it and start again.";
    }
  }
  if (ec) return "The data folder " + name + " cannot be read: " + ec.message() + ".";
  return {};
}

void make_owner_only_dir(const fs::path& dir) { OwnerOnly(true).apply(dir); }

void create_owner_only_file(const fs::path& path) {
  OwnerOnly owner_only(false);
  // OPEN_ALWAYS creates the file or opens the existing one, whose content and access list stay
  // untouched. The handle closes at the end of the function.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          owner_only.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void restrict_to_owner(const fs::path& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  OwnerOnly(false).apply(path);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // FILETIME counts 100 ns ticks since 1601-01-01.
  constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
  constexpr std::uint64_t EPOCH_OFFSET_SECONDS = 11'644'473'600;
  // The two 32-bit halves form one count. For 116'444'736'012'345'678 ticks, the division gives
  // 11'644'473'601 seconds, so `mtime` is 1; the remaining 2'345'678 ticks make 234'567'800 ns.
  std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
  FileStamp stamp;
  stamp.mtime = static_cast<std::time_t>(ticks / TICKS_PER_SECOND - EPOCH_OFFSET_SECONDS);
  stamp.mtime_nsec = static_cast<long>(ticks % TICKS_PER_SECOND * 100);
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return stamp;
}

// The native form here is UTF-16, so it has to be converted, whereas files_posix.cc returns the
// native bytes unchanged.
std::string utf8_path(const fs::path& path) { return utf8(path.native()); }

}  // namespace port
