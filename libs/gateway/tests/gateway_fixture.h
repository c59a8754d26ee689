/*
 * Gives each test its own fake gateway, holding one account and a session already issued for it. A
 * test calls client() for a Gateway bound to the fake's address, and builds scripted replies with
 * answer(). gtest constructs the fixture anew per test, so nothing done to the fake carries over.
 */
#pragma once

// A local gateway on 127.0.0.1 with one account, and a Gateway client for it
// with short time-outs.

#include <gtest/gtest.h>

#include "fakegateway/fake_gateway.h"
#include "gateway/gateway.h"
#include "test_hosts.h"
#include "test_print.h"

namespace gateway::test {

inline GatewayOptions quick_options(
    std::chrono::milliseconds request_timeout = std::chrono::milliseconds(5000)) {
  GatewayOptions options;
  options.hosts = hosts();
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.request_timeout = request_timeout;
  return options;
}

class GatewayFixture : public ::testing::Test {
 protected:
  GatewayFixture() {
    fakegateway::Account ana;
    ana.account = "ana";
    ana.email = "ana@gw.test";
    // The outer spaces belong to the password: a client that trimmed them would send a different
    // one.
    ana.password = " pass word ";
    ana.display_name = "Ana";
    ana.house = 4;
    fake.add_account(ana);
    // Names the account just added, so this follows add_account.
    token = fake.issue_session("ana");
  }

  Gateway client(std::chrono::milliseconds request_timeout = std::chrono::milliseconds(5000)) {
    auto made = new_gateway(fake.address(), quick_options(request_timeout));
    EXPECT_TRUE(made) << made.error().message();
    return std::move(made).value();
  }

  static testserver::Script answer(int status, std::string body,
                                   std::vector<testserver::Header> headers = {}) {
    testserver::Script s;
    s.status = status;
    s.body = std::move(body);
    s.headers = std::move(headers);
    return s;
  }

  fakegateway::FakeGateway fake;
  std::string token;
};

}  // namespace gateway::test
