#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "port/process.h"

namespace port {

namespace {

namespace fs = std::filesystem;

// Set by the console control handler, which Windows runs on a thread of its own.
HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(stop_event);
      // For a close, log-off or shut-down, Windows ends the process once the handler
      // returns: give the main thread the moment it needs to stop the server.
      if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) Sleep(2000);
      return TRUE;
    default:
      return FALSE;
  }
}

std::optional<std::wstring> env(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (!value || !*value) return std::nullopt;
  return std::wstring(value);
}

}  // namespace

fs::path program_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fs::current_path();
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf).parent_path();
    }
    buf.resize(buf.size() * 2);
  }
}

fs::path home_dir() {
  if (auto profile = env(L"USERPROFILE")) return *profile;
  auto drive = env(L"HOMEDRIVE");
  auto path = env(L"HOMEPATH");
  if (drive && path) return *drive + *path;
  return fs::current_path();
}

bool install_stop_handlers() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return stop_event && SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_stop() { WaitForSingleObject(stop_event, INFINITE); }

}  // namespace port
