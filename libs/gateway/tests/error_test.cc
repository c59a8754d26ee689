/*
 * Pins what a GatewayError exposes. One test walks a table of errors built by the factories and
 * checks each kind's number and exact message; the other checks the data an error carries beside
 * its text. No gateway is contacted: the errors are built and read in place.
 */
#include "gateway/error.h"

#include <gtest/gtest.h>

#include "test_print.h"

namespace gateway {
namespace {

TEST(GatewayErrorTest, EveryKindHasItsTextInItsPlace) {
  struct Case {
    GatewayError error;
    int number = 0;
    const char* text = nullptr;
  };
  // A status or reason given to a factory ends its text: 302 gives "the gateway answered 302". The
  // largest 64-bit wait must print in full and unsigned, while channels given to no_access stay
  // out of the text.
  const Case cases[] = {
      {GatewayError::unreachable("Connection refused"), 0,
       "the gateway did not answer: Connection refused"},
      {GatewayError::session_refused(), 1, "the session was refused"},
      {GatewayError::wrong_password(), 2, "the email and password do not match"},
      {GatewayError::password_closed(), 3, "sign-in by password is not open on this gateway"},
      {GatewayError::rate_limited(18446744073709551615u), 4,
       "too many attempts; again in 18446744073709551615 s"},
      {GatewayError::busy(), 5, "the gateway is busy"},
      {GatewayError::no_access({{"test", true}}), 6, "no place on this channel"},
      {GatewayError::needs_email({}), 7, "the account's address is not verified"},
      {GatewayError::status(302), 8, "the gateway answered 302"},
      {GatewayError::bad_answer("not the JSON expected"), 9,
       "the gateway's answer could not be read: not the JSON expected"},
      {GatewayError::bad_address("empty host"), 10,
       "the gateway address is not usable: empty host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kind_name(c.error.kind()));
    // The expected numbers are literals, so moving a kind within its enum fails here even if its
    // text is unchanged.
    EXPECT_EQ(static_cast<int>(c.error.kind()), c.number);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(GatewayErrorTest, AccessErrorsCarryTheirChannels) {
  const ChannelList channels = {{"pre-alpha", false}, {"test", true}};
  EXPECT_EQ(GatewayError::no_access(channels).channels(), channels);
  EXPECT_EQ(GatewayError::needs_email(channels).channels(), channels);
  EXPECT_EQ(GatewayError::rate_limited(0).retry_seconds(), 0u);
  EXPECT_EQ(GatewayError::status(500).status_code(), 500);
}

}  // namespace
}  // namespace gateway
