#include <new>

#include <gtest/gtest.h>

#include "app/service.h"
#include "tests/support/test_service.h"

namespace {

TEST(OutOfMemory, ARequestThatRunsOutFailsAloneWithAClearAnswer) {
  test_support::TestService ts;
  // A handler whose allocation fails, as one that asked for more than the machine has would.
  ts.service().routes.push_back(
      app::Route{"GET", "/api/allocate-too-much", "allocate_too_much",
                 [](const app::Call&, httplib::Response&) { throw std::bad_alloc(); }});
  auto c = ts.client();
  testing::internal::CaptureStderr();
  auto res = c.Get("/api/allocate-too-much");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->body, nlohmann::json({{"detail", app::OUT_OF_MEMORY_DETAIL}}).dump());
  EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(log.find("out of memory"), std::string::npos) << log;
  // The server carries on.
  auto next = c.Get("/api/lock/status");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

}  // namespace
