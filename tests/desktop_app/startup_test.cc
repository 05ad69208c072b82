/*
 * Checks that the server-ready hook unlocks an app without a PIN and leaves it locked once one is
 * set.
 */
#include "desktop_app/startup.h"

#include <gtest/gtest.h>

#include "auth/lock.h"
#include "auth/pin.h"
#include "tests/support/test_service.h"

namespace {

TEST(Startup, UnlocksWhenNoPinIsSetAndStaysLockedWithOne) {
  test_support::TempDir data;
  {
    auto svc = app::create_service(test_support::test_options(data.path));
    EXPECT_TRUE(auth::is_locked(svc->lock_state));  // every start begins locked
    desktop_app::on_server_ready(*svc);
    EXPECT_FALSE(auth::is_locked(svc->lock_state));
    ASSERT_TRUE(auth::set_pin(svc->lock_state.pin(), "2580").ok);
  }
  // A second service on the same directory acts as a restart, so the PIN must have outlived the
  // first.
  auto svc = app::create_service(test_support::test_options(data.path));
  desktop_app::on_server_ready(*svc);
  EXPECT_TRUE(auth::is_locked(svc->lock_state));
}

}  // namespace
