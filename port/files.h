// Files only their owner may read: the data folder, the database and the PIN's records. Modes
// 0700 and 0600 here (files_posix.cc); on Windows a protected access list granting only the
// current user (files_windows.cc). Replacements are atomic and flushed to disk on both.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace port {

// A write refused because the disk (or the user's share of it) is full: nothing was replaced.
// The other failures of the functions below are plain std::runtime_error.
struct DiskFull : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether `system_error` (errno here, GetLastError's code on Windows) says the disk or the
// user's share of it is full.
bool is_disk_full_error(int system_error);

// Why a file could not be read.
struct FileError {
  bool missing = false;  // it does not exist
  std::string reason;    // the system's words
};

// The whole file, or nothing when it cannot be opened or read (then `error`, when given, says
// why). Only a file of this user's is read: a symbolic link is not followed, and a file another
// user owns is refused (both checked on the opened file, so nothing can be swapped in between).
std::optional<std::string> read_file(const std::filesystem::path& path, FileError* error = nullptr);

// What makes the folder `dir` unfit to hold this user's data, as a plain sentence naming the
// path and what is wrong; empty when nothing does. Unfit: the folder owned by another user or
// writable by others than its owner (on Windows, owned by another user); an entry whose name
// begins with one of `data_names` that is a symbolic link (on Windows, a reparse point) or
// another user's. Other entries are left alone: the folder may be the program's own, holding
// it and its front end. A file of ours with a looser mode is not unfit: restrict_to_owner
// tightens it.
std::string unfit_data_folder(const std::filesystem::path& dir,
                              const std::vector<std::string>& data_names);

// Whether something exists at `path` (not following a final symbolic link): `unknown` when the
// system could not tell, so callers can choose the safe answer.
enum class Presence { absent, present, unknown };
Presence presence(const std::filesystem::path& path);

// Replaces `target` with an owner-only file holding `bytes`, in one step: a reader sees the old
// file or the new one, never a partial one, also after a crash. Throws std::runtime_error
// naming the path and the system's reason, DiskFull when that is a full disk.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// Creates `target` as an owner-only file holding `bytes` unless something exists there; never
// replaces and never shows a partial file, so two creators at once agree on one content. Gives
// false when `target` already existed. Throws std::runtime_error starting with `failure`.
bool create_file_once(const std::filesystem::path& target, std::string_view bytes,
                      const std::string& failure);

// Removes a file; one that does not exist is no error. Throws std::runtime_error otherwise.
void remove_file(const std::filesystem::path& path);

// Makes the folder `dir` its owner's alone.
void make_owner_only_dir(const std::filesystem::path& dir);

// Creates an empty owner-only file at `path` unless one exists; a failure is left for the
// next opener to report.
void create_owner_only_file(const std::filesystem::path& path);

// Takes every permission of others away from an existing file; nothing when it is missing.
void restrict_to_owner(const std::filesystem::path& path);

// What identifies a version of a file for HTTP caching: its modification time (seconds since
// the epoch and the nanoseconds past them) and its size.
struct FileStamp {
  std::time_t mtime = 0;
  long mtime_nsec = 0;
  std::uint64_t size = 0;
};
// Nothing when the file cannot be examined.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The path in UTF-8, as SQLite takes file names.
std::string utf8_path(const std::filesystem::path& path);

}  // namespace port
