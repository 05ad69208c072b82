/*
 * Puts file contents in place and checks files with plain POSIX calls. Both ways of storing
 * content start in write_temp_beside, which yields a complete, flushed file; replace_file renames
 * it over the target, create_file_once links it under the new name, and sync_dir follows. Their
 * system errors go through throw_os_error, while the reading and checking functions report theirs
 * in the return value. No state is kept between calls except errno, which has to be read or saved
 * before another system call can change it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "port/files.h"

namespace port {

namespace {

namespace fs = std::filesystem;

// `err` is taken by value, so building the message cannot disturb it. DiskFull derives from
// std::runtime_error, so a caller that catches only the latter gets both.
[[noreturn]] void throw_os_error(const std::string& what, const fs::path& path, int err) {
  std::string message = what + " " + path.string() + ": " + std::strerror(err);
  if (is_disk_full_error(err)) throw DiskFull(message);
  throw std::runtime_error(message);
}

// write may take only part of the bytes: if 4 of 10 are accepted, the next round offers the
// remaining 6. A call interrupted by a signal is simply repeated.
void write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_os_error("cannot write", path, errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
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
  // The file sits in the target's own folder because rename and link work only within one file
  // system. mkostemp overwrites the six X's in place, so `tmpl` holds the real name afterwards.
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  // mkostemp creates the file exclusively with mode 0600, so it is never readable by others.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw_os_error("cannot create a file beside", target, errno);
  fs::path tmp = tmpl;
  try {
    write_all(fd, bytes, tmp);
    if (::fsync(fd) != 0) throw_os_error("cannot flush", tmp, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // close can still report a write error, so the file counts as complete only after it succeeds.
  // errno is saved first because unlink may change it.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw_os_error("cannot write", tmp, err);
  }
  return tmp;
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path, FileError* error) {
  // With O_NOFOLLOW a symbolic link as the last part of the path fails with ELOOP, which gets
  // words of its own below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (error) {
      *error = FileError{errno == ENOENT,
                         errno == ELOOP ? "it is a symbolic link" : std::strerror(errno)};
    }
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    if (error) *error = FileError{false, "it belongs to another user"};
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = FileError{false, std::strerror(errno)};
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

Presence presence(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return Presence::present;
  // ENOTDIR means that a part of the path above the last is not a folder, so nothing can exist at
  // `path`.
  return errno == ENOENT || errno == ENOTDIR ? Presence::absent : Presence::unknown;
}

void replace_file(const fs::path& target, std::string_view bytes) {
  fs::path tmp = write_temp_beside(target, bytes);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw_os_error("cannot replace", target, err);
  }
  sync_dir(target.parent_path());
}

// The complete file is linked into place, and link never replaces an existing name.
bool create_file_once(const fs::path& target, std::string_view bytes, const std::string& failure) {
  fs::path tmp = write_temp_beside(target, bytes);
  int rc = ::link(tmp.c_str(), target.c_str());
  // Saved before unlink, which removes only the temporary name; after a successful link the
  // content lives on under `target`.
  int err = errno;
  ::unlink(tmp.c_str());
  // EEXIST means another creator came first: its content stays and the result is false, not an
  // exception.
  if (rc != 0 && err != EEXIST) throw_os_error(failure, target, err);
  sync_dir(target.parent_path());
  return rc == 0;
}

void remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw_os_error("cannot remove", path, errno);
  }
  sync_dir(path.parent_path());
}

bool is_disk_full_error(int system_error) {
  return system_error == ENOSPC || system_error == EDQUOT;
}

void make_owner_only_dir(const fs::path& dir) { ::chmod(dir.c_str(), 0700); }

std::string unfit_data_folder(const fs::path& dir, const std::vector<std::string>& data_names) {
  auto is_data = [&data_names](const fs::path& entry) {
    const std::string name = entry.filename().string();
    return std::any_of(data_names.begin(), data_names.end(),
                       [&name](const std::string& start) { return name.starts_with(start); });
  };
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return "The data folder " + dir.string() + " cannot be examined: " + std::strerror(errno) + ".";
  if (S_ISLNK(st.st_mode)) return "The data folder " + dir.string() + " is a symbolic link; Korvel uses only a real folder of its own.";
  if (!S_ISDIR(st.st_mode)) return "The data folder " + dir.string() + " is not a folder.";
  if (st.st_uid != me) {
    return "The data folder " + dir.string() + " belongs to another user (uid " +
           std::to_string(st.st_uid) + "); move it away, and Korvel makes a new one of its own.";
  }
  // 022 covers the write bits of group and others: 0755 passes, 0775 leaves 020 and is refused.
  if ((st.st_mode & 022) != 0) {
    return "The data folder " + dir.string() +
           " can be written by other users; make it yours alone (chmod 700) and start again.";
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    if (!is_data(entry)) continue;
    struct stat est {};
    if (::lstat(entry.c_str(), &est) != 0) continue;  // gone meanwhile
    if (S_ISLNK(est.st_mode)) {
      return entry.string() + " is a symbolic link; Korvel keeps only real files of its own in its data folder. Remove the link and start again.";
    }
    if (est.st_uid != me) {
      return entry.string() + " belongs to another user (uid " + std::to_string(est.st_uid) +
             "); Korvel does not trust it. Remove it and start again.";
    }
  }
  // A failed open or step of the iterator ends the loop and sets `ec`, so a partly read folder is
  // not taken for a fit one.
  if (ec) return "The data folder " + dir.string() + " cannot be read: " + ec.message() + ".";
  return {};
}

void create_owner_only_file(const fs::path& path) {
  // Without O_EXCL an existing file is opened and left as it is; the mode counts only for a file
  // created here.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

void restrict_to_owner(const fs::path& path) {
  // A symbolic link is never followed: its target is not ours to change.
  struct stat st {};
  // Bits are only taken away, never added: 0644 becomes 0600, 0444 becomes 0400, and 0600 returns
  // here unchanged.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return;
  ::chmod(path.c_str(), st.st_mode & 0600);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_size)};
}

std::string utf8_path(const fs::path& path) { return path.native(); }

}  // namespace port
