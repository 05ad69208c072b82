// Whether a test runs under Wine. Wine's stand-ins for some Windows services do less than
// Windows does (WinHTTP there ignores receive time-outs and cannot decode gzip); a test that
// depends on such a service says so and skips under Wine, so only a real Windows checks it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

inline bool under_wine() {
#ifdef _WIN32
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace test_support
