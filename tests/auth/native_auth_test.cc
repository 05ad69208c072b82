/*
 * Runs only on systems other than macOS and Windows, where native authentication must report
 * itself unavailable and fail with a fixed message.
 */
#include "auth/native_auth.h"

#include <gtest/gtest.h>

namespace {

#if !defined(__APPLE__) && !defined(_WIN32)
TEST(NativeAuth, UnavailableWithoutADeviceOwnerPrompt) {
  EXPECT_FALSE(auth::native_auth_available());
  auto result = auth::native_auth();
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "Not available on this system.");
}
#endif

}  // namespace
