// Downloads that meet the faults players' machines meet: a launcher killed
// mid-file, a disk that fills up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "engine/download.h"
#include "platform/process.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using std::chrono::milliseconds;
using testserver::Script;
using testsupport::read_file;
using testsupport::TempFolder;

std::string payload(std::size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::uint64_t size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(FetchFaults, AKilledDownloaderIsResumedByTheNextProcess) {
  TempFolder dir;
  testserver::Server server;
  const std::string content = payload(1 << 20);
  auto count = std::make_shared<int>(0);
  server.handle("/blob", [&content, count](const testserver::Seen&) {
    // The first download trickles so that it is surely killed mid-file.
    Script s{.body = content, .ranges = true};
    if ((*count)++ == 0) s.bytes_per_second = 512 * 1024;
    return s;
  });
  const auto part = dir / "blob.part";

  platform::ProcessSpec spec;
  spec.program = QN_FETCH_CHILD;
  spec.arguments = {server.url("/blob"), part.string(), std::to_string(content.size())};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (size_of(part) < 200000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_EQ(::kill((*child)->id(), SIGKILL), 0);
  auto status = (*child)->wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->signaled());
  const std::uint64_t left = size_of(part);
  ASSERT_GE(left, 200000u);
  ASSERT_LT(left, content.size());
  EXPECT_TRUE(read_file(part) == content.substr(0, left));

  Downloader downloader = new_downloader(true);
  CancelFlag cancel{false};
  ASSERT_TRUE(fetch(downloader, server.url("/blob"), part, content.size(), "blob", cancel, {}));
  EXPECT_TRUE(read_file(part) == content);
  const auto resumed = server.last("/blob");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->header("Range"), "bytes=" + std::to_string(left) + "-");
}

// A small file system of its own, mounted for the test and unmounted after.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(FetchFaults, AFullDiskNamesThePartAndKeepsIt) {
  TempFolder dir;
  SmallDisk disk(dir / "disk");
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why()
                 << "); run as root to see the full-disk case";
  }
  testserver::Server server;
  const std::string content = payload(1 << 20);
  server.serve_bytes("/blob", content);
  Downloader downloader = new_downloader(true);
  CancelFlag cancel{false};
  const auto part = dir / "disk" / "blob.part";
  auto result = fetch(downloader, server.url("/blob"), part, content.size(), "blob", cancel, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Io);
  EXPECT_EQ(result.error().message(),
            "writing " + part.string() + ": No space left on device (os error 28)");
  EXPECT_EQ(server.requests("/blob"), 1u);  // not tried again
  ASSERT_TRUE(std::filesystem::exists(part));
  const std::string kept = read_file(part);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_TRUE(kept == content.substr(0, kept.size()));
}

}  // namespace
}  // namespace engine
