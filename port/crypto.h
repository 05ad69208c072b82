// The few cryptographic primitives the PIN needs, from the operating system's own library:
// OpenSSL's libcrypto here (crypto_posix.cc), BCrypt on Windows (crypto_windows.cc).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace port {

inline constexpr std::size_t SHA256_BYTES = 32;
using Sha256 = std::array<unsigned char, SHA256_BYTES>;

// HMAC-SHA256 of `data` under `key`; false when the library failed.
bool hmac_sha256(std::string_view key, std::string_view data, Sha256& mac);

// Fills `out` with `size` bytes from the system's cryptographic generator; false on failure.
bool random_bytes(unsigned char* out, std::size_t size);

// Whether the `size` bytes at `a` and `b` are equal, in a time that does not depend on where
// they differ.
bool equal_constant_time(const void* a, const void* b, std::size_t size);

// Overwrites `size` bytes at `p` with zeros in a way the compiler cannot drop.
void wipe(void* p, std::size_t size);

}  // namespace port
