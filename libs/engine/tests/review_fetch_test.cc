#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/download.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testserver::Script;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

constexpr std::size_t kSize = 300000;

std::string payload() {
  std::mt19937 random(11);
  std::string bytes(kSize, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A portal or an error page answering a resumed download with a whole body
// of the wrong size: nothing of that body is written, so the bytes already
// in the part stay for the next try.
TEST(FetchReview, AWrongSizedWholeAnswerToARangeKeepsThePart) {
  const std::string content = payload();
  const std::string head = content.substr(0, 100000);
  struct Case {
    const char* name;
    std::string wrong_body;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"announced shorter", "<html>please sign in</html>", ErrorKind::ShorterOnServer},
      {"announced longer", content + "trailer", ErrorKind::SizeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    testserver::Server server;
    Downloader downloader = new_downloader(true);
    CancelFlag cancel{false};
    const auto part = dir / "a.part";
    write_file(part, head);

    server.script("/a", Script{.body = c.wrong_body});
    auto refused = fetch(downloader, server.url("/a"), part, kSize, "data/base.pak", cancel, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), c.kind) << refused.error().message();
    EXPECT_TRUE(read_file(part) == head) << read_file(part).size() << " bytes";

    server.script("/a", Script{.body = content, .ranges = true});
    auto resumed = fetch(downloader, server.url("/a"), part, kSize, "data/base.pak", cancel, {});
    ASSERT_TRUE(resumed) << resumed.error().message();
    EXPECT_TRUE(read_file(part) == content);
    const auto last = server.last("/a");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->header("Range"), "bytes=100000-");
  }
}

}  // namespace
}  // namespace engine
