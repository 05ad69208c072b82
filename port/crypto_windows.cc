#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "port/crypto.h"

namespace port {

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool hmac_sha256(std::string_view key, std::string_view data, Sha256& mac) {
  // One provider for the whole process: opening it is the slow part, and it may be shared
  // between threads.
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
      h = nullptr;
    }
    return h;
  }();
  if (!alg) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* key_bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  auto* data_bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  if (!succeeded(
          BCryptCreateHash(alg, &hash, nullptr, 0, key_bytes, static_cast<ULONG>(key.size()), 0))) {
    return false;
  }
  bool ok = succeeded(BCryptHashData(hash, data_bytes, static_cast<ULONG>(data.size()), 0)) &&
            succeeded(BCryptFinishHash(hash, mac.data(), static_cast<ULONG>(mac.size()), 0));
  BCryptDestroyHash(hash);
  return ok;
}

bool random_bytes(unsigned char* out, std::size_t size) {
  return succeeded(
      BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool equal_constant_time(const void* a, const void* b, std::size_t size) {
  // Every byte is read whatever the earlier ones held; volatile keeps the loop whole.
  const volatile unsigned char* x = static_cast<const unsigned char*>(a);
  const volatile unsigned char* y = static_cast<const unsigned char*>(b);
  unsigned char diff = 0;
  for (std::size_t i = 0; i < size; ++i) diff = static_cast<unsigned char>(diff | (x[i] ^ y[i]));
  return diff == 0;
}

void wipe(void* p, std::size_t size) { SecureZeroMemory(p, size); }

}  // namespace port
