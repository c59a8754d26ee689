#include "site/site.h"

#include <gtest/gtest.h>

namespace {

TEST(Site, HostIsTheBuildSetting) {
  EXPECT_EQ(site::host(), QN_EXPECTED_SITE_HOST);
}

TEST(Site, PageIsHttpsOnTheHost) {
  EXPECT_EQ(site::page("/apply"), std::string("https://") + QN_EXPECTED_SITE_HOST + "/apply");
}

}  // namespace
