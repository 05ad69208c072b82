// Windows Hello through WinRT's UserConsentVerifier. MinGW has no header for the namespace
// Windows.Security.Credentials.UI, so the few interfaces used are declared here from
// Microsoft's published definitions (windows.security.credentials.ui.idl and asyncinfo.idl):
// their method order and identifiers are part of the Windows ABI and never change.
#include <windows.h>
// windows.h first: the WinRT headers need its types.
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <cstdio>
#include <memory>
#include <string>

#include "auth/native_auth.h"
#include "port/wide_windows.h"

namespace auth {

namespace {

// Windows.Foundation.AsyncStatus.
enum AsyncStatusValue : int {
  async_started = 0,
  async_completed = 1,
  async_canceled = 2,
  async_error = 3
};

// COM interfaces are released through their own Release, never deleted through a base, so
// they have no virtual destructor (and must not: it would shift their method tables).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Windows.Foundation.IAsyncInfo: the state of any asynchronous operation.
struct IAsyncInfoAbi : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Status(int* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};
constexpr IID IID_ASYNC_INFO = {
    0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Windows.Foundation.IAsyncOperation<T> for the two enumerations (32-bit integers) used here.
// Only its methods are needed, not its identifier: the operation comes from the verifier
// already as this interface, and its state is asked through IAsyncInfo.
struct IAsyncOperationOfEnum : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(void* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(void** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(INT32* result) = 0;
};

// Windows.Security.Credentials.UI.IUserConsentVerifierStatics.
struct IUserConsentVerifierStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(IAsyncOperationOfEnum** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message,
                                                             IAsyncOperationOfEnum** result) = 0;
};
constexpr IID IID_USER_CONSENT_VERIFIER_STATICS = {
    0xAF4F3F91, 0x564C, 0x4DDC, {0xB8, 0xB5, 0x97, 0x34, 0x47, 0x62, 0x7C, 0x65}};
#pragma GCC diagnostic pop

constexpr wchar_t VERIFIER_CLASS[] = L"Windows.Security.Credentials.UI.UserConsentVerifier";

// UserConsentVerifierAvailability.Available and UserConsentVerificationResult.Verified.
constexpr INT32 AVAILABLE = 0;
constexpr INT32 VERIFIED = 0;

// The names of UserConsentVerificationResult's values, which a failed prompt answers with.
std::string result_name(INT32 value) {
  switch (value) {
    case 0:
      return "Verified";
    case 1:
      return "DeviceNotPresent";
    case 2:
      return "NotConfiguredForUser";
    case 3:
      return "DisabledByPolicy";
    case 4:
      return "DeviceBusy";
    case 5:
      return "RetriesExhausted";
    case 6:
      return "Canceled";
    default:
      return "Unknown result " + std::to_string(value);
  }
}

std::string hresult_text(HRESULT hr) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return words.empty() ? std::string("Windows error ") + code : words + " (" + code + ")";
}

// WinRT on the calling thread (an HTTP worker) for the length of one call.
class WinRtScope {
 public:
  WinRtScope() : hr_(RoInitialize(RO_INIT_MULTITHREADED)) {}
  ~WinRtScope() {
    if (SUCCEEDED(hr_)) RoUninitialize();
  }
  WinRtScope(const WinRtScope&) = delete;
  WinRtScope& operator=(const WinRtScope&) = delete;

 private:
  HRESULT hr_;
};

template <class T>
struct Releaser {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <class T>
using ComPtr = std::unique_ptr<T, Releaser<T>>;

// The verifier's static interface, or the reason it cannot be had.
HRESULT verifier(ComPtr<IUserConsentVerifierStatics>& out) {
  HSTRING name = nullptr;
  HRESULT hr =
      WindowsCreateString(VERIFIER_CLASS, static_cast<UINT32>(wcslen(VERIFIER_CLASS)), &name);
  if (FAILED(hr)) return hr;
  void* factory = nullptr;
  hr = RoGetActivationFactory(name, IID_USER_CONSENT_VERIFIER_STATICS, &factory);
  WindowsDeleteString(name);
  if (SUCCEEDED(hr)) out.reset(static_cast<IUserConsentVerifierStatics*>(factory));
  return hr;
}

// Whether the projection could be loaded, found once when the program starts.
bool projection_loaded() {
  static const bool loaded = [] {
    WinRtScope winrt;
    ComPtr<IUserConsentVerifierStatics> statics;
    return SUCCEEDED(verifier(statics));
  }();
  return loaded;
}
[[maybe_unused]] const bool load_at_start = projection_loaded();

// Waits for an operation (no limit: the user answers the prompt in their own time) and gives
// its enumeration result.
HRESULT wait_for(IAsyncOperationOfEnum* operation, INT32& result) {
  void* raw = nullptr;
  HRESULT hr = operation->QueryInterface(IID_ASYNC_INFO, &raw);
  if (FAILED(hr)) return hr;
  ComPtr<IAsyncInfoAbi> info(static_cast<IAsyncInfoAbi*>(raw));
  int status = async_started;
  while (SUCCEEDED(hr = info->get_Status(&status)) && status == async_started) Sleep(20);
  if (FAILED(hr)) return hr;
  if (status == async_error) {
    HRESULT code = E_FAIL;
    info->get_ErrorCode(&code);
    return code;
  }
  if (status == async_canceled) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  return operation->GetResults(&result);
}

using port::wide;

}  // namespace

bool native_auth_available() {
  if (!projection_loaded()) return false;
  WinRtScope winrt;
  ComPtr<IUserConsentVerifierStatics> statics;
  if (FAILED(verifier(statics))) return false;
  IAsyncOperationOfEnum* raw = nullptr;
  if (FAILED(statics->CheckAvailabilityAsync(&raw)) || !raw) return false;
  ComPtr<IAsyncOperationOfEnum> operation(raw);
  INT32 availability = -1;
  return SUCCEEDED(wait_for(operation.get(), availability)) && availability == AVAILABLE;
}

NativeAuthResult native_auth(const std::string& reason) {
  if (!projection_loaded()) return {false, NATIVE_AUTH_UNAVAILABLE};
  WinRtScope winrt;
  ComPtr<IUserConsentVerifierStatics> statics;
  if (HRESULT hr = verifier(statics); FAILED(hr)) return {false, hresult_text(hr)};
  std::wstring message = wide(reason);
  HSTRING text = nullptr;
  if (HRESULT hr = WindowsCreateString(message.c_str(), static_cast<UINT32>(message.size()), &text);
      FAILED(hr)) {
    return {false, hresult_text(hr)};
  }
  IAsyncOperationOfEnum* raw = nullptr;
  HRESULT hr = statics->RequestVerificationAsync(text, &raw);
  WindowsDeleteString(text);
  if (FAILED(hr) || !raw) return {false, hresult_text(FAILED(hr) ? hr : E_POINTER)};
  ComPtr<IAsyncOperationOfEnum> operation(raw);
  INT32 verdict = -1;
  if (hr = wait_for(operation.get(), verdict); FAILED(hr)) return {false, hresult_text(hr)};
  if (verdict == VERIFIED) return {true, std::nullopt};
  return {false, result_name(verdict)};
}

}  // namespace auth
