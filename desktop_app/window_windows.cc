// The window on Windows: Microsoft Edge in app mode (a window with no tabs or address bar) on
// a profile of Korvel's own, run as a process that Korvel waits on, so closing the window ends
// Korvel. Without Edge the page opens in the default browser and Korvel serves until stopped.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <iostream>
#include <optional>
#include <vector>

#include "desktop_app/window.h"
#include "port/process.h"
#include "port/wide_windows.h"

namespace desktop_app {

namespace {

namespace fs = std::filesystem;

using port::wide;

// Where Edge is registered as installed (App Paths), else its usual folders.
std::optional<fs::path> find_edge() {
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t buf[MAX_PATH] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS) {
      std::error_code ec;
      if (fs::is_regular_file(buf, ec)) return fs::path(buf);
    }
  }
  std::vector<fs::path> folders;
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    if (const wchar_t* value = _wgetenv(var); value && *value) folders.emplace_back(value);
  }
  for (const fs::path& folder : folders) {
    fs::path exe = folder / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
    std::error_code ec;
    if (fs::is_regular_file(exe, ec)) return exe;
  }
  return std::nullopt;
}

// One argument of a command line, quoted the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Runs Edge in app mode and waits for it. Edge hands a second window on the same profile to
// the process already running it and exits; the profile is Korvel's alone, so the process
// started here is the window's.
bool run_edge(const fs::path& edge, const std::string& url, const fs::path& data_dir) {
  std::wstring command = quoted(edge.wstring()) + L" " + quoted(L"--app=" + wide(url)) + L" " +
                         quoted(L"--user-data-dir=" + (data_dir / L"edge-profile").wstring()) +
                         L" --no-first-run --no-default-browser-check";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::cerr << "korvel: cannot start Microsoft Edge (error " << GetLastError() << ")\n";
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

// Edge or, failing it, the default browser: there is always a way to show the page.
bool window_available() { return true; }

bool run_window(const std::string&, const std::string& url, const fs::path& data_dir) {
  if (auto edge = find_edge()) return run_edge(*edge, url, data_dir);
  std::cerr << "korvel: Microsoft Edge was not found; opening " << url
            << " in the default browser. Korvel serves until Ctrl+C.\n";
  if (!port::install_stop_handlers()) return false;
  auto opened = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success with a value above 32.
  if (opened <= 32) std::cerr << "korvel: cannot open the default browser; visit " << url << "\n";
  std::cout << url << std::endl;
  port::wait_for_stop();
  return true;
}

}  // namespace desktop_app
