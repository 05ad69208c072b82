/*
 * Thin wrappers that hand the port functions to OpenSSL and turn its differing signs of success
 * into plain bools; no state is kept between calls.
 */
#include "port/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace port {

bool hmac_sha256(std::string_view key, std::string_view data, Sha256& mac) {
  unsigned int mac_len = 0;
  const unsigned char* ok =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(), &mac_len);
  // HMAC gives a null pointer on failure; a good result must also fill exactly the 32 bytes of
  // `mac`.
  return ok && mac_len == mac.size();
}

bool random_bytes(unsigned char* out, std::size_t size) {
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool equal_constant_time(const void* a, const void* b, std::size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

void wipe(void* p, std::size_t size) { OPENSSL_cleanse(p, size); }

}  // namespace port
