#include "app/guards.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnPagesOnly, HostAndOriginNames) {
  struct Row {
    const char* text;
    bool host;    // as a Host header on port 8080
    bool origin;  // as an Origin header on port 8080
  } rows[] = {
      {"127.0.0.1:8080", true, false},
      // A name may resolve to an address another user listens on ([::1] for localhost).
      {"localhost:8080", false, false},
      {"LocalHost:8080", false, false},
      {"[::1]:8080", false, false},
      {"127.1:8080", false, false},
      {"http://127.0.0.1:8080", false, true},
      {"HTTP://127.0.0.1:8080", false, true},
      {"http://localhost:8080", false, false},
      {"HTTP://LOCALHOST:8080", false, false},
      {"http://127.0.0.1:8080/", false, false},
      {"http://127.0.0.1", false, false},
      {"", false, false},
      {"127.0.0.1:08080", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(app::is_own_host(row.text, 8080), row.host);
    EXPECT_EQ(app::is_own_origin(row.text, 8080), row.origin);
  }
  // Browsers leave the default port out.
  EXPECT_TRUE(app::is_own_host("127.0.0.1", 80));
  EXPECT_TRUE(app::is_own_origin("http://127.0.0.1", 80));
  EXPECT_FALSE(app::is_own_host("localhost", 80));
  EXPECT_FALSE(app::is_own_host("127.0.0.1", 8080));
}

}  // namespace
