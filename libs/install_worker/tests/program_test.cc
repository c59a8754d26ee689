// The launcher's check of its install worker's file where the mode's bits
// alone do not tell: the kernel decides who may execute it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "install_worker/client.h"
#include "testsupport/temp_folder.h"

namespace install_worker {
namespace {

namespace fs = std::filesystem;

// An account of no one, that a file of root's may name in its access list.
constexpr uid_t kOtherAccount = 65534;

// Root acting as `account` (its effective user and group) while this
// lives, as the launcher of that account would check the file.
class ActingAs {
 public:
  explicit ActingAs(uid_t account) : acting_(::setegid(account) == 0 && ::seteuid(account) == 0) {}
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;
  // The user first: only root may set the group back.
  ~ActingAs() {
    (void)::seteuid(0);
    (void)::setegid(0);
  }
  bool acting() const { return acting_; }

 private:
  bool acting_;
};

void put_le(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Gives `file` an access list that keeps the mode's classes (rwx for its
// owner, r-x for its group and the others) and names `account` with read
// alone: the kernel's form of the list (system.posix_acl_access), entries
// in the order of their tags. False where the file system keeps no lists.
bool deny_execute_to(const fs::path& file, uid_t account) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xffffffff;
  const std::array<Entry, 5> entries{{
      {0x01, 7, kNoId},    // the owner
      {0x02, 4, account},  // the account named
      {0x04, 5, kNoId},    // the file's group
      {0x10, 5, kNoId},    // the mask, which the mode's group bits show
      {0x20, 5, kNoId},    // the others
  }};
  std::string bytes;
  put_le(bytes, 2, 4);  // the list's version
  for (const Entry& entry : entries) {
    put_le(bytes, entry.tag, 2);
    put_le(bytes, entry.perm, 2);
    put_le(bytes, entry.id, 4);
  }
  return ::setxattr(file.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// A file of root's with the mode 0755, beside a launcher of kOtherAccount's:
// one that account may execute, and one whose access list denies it that
// though the mode's bits for the others allow it.
TEST(WorkerProgram, TheKernelDecidesWhetherThisAccountMayExecuteIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a file of root's and check it as another account";
  }
  struct Case {
    const char* name;
    bool denied_by_list;
    const char* refusal;  // after the file's name; none when it is taken
  };
  const Case cases[] = {
      {"the mode alone", false, nullptr},
      {"an access list that denies execute", true, " is not executable (mode 0755)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    const fs::path worker = folder / kInstallWorkerProgram;
    testsupport::write_file(worker, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(worker.c_str(), 0755), 0);
    if (c.denied_by_list && !deny_execute_to(worker, kOtherAccount)) {
      GTEST_SKIP() << "the temporary folder's file system keeps no access lists ("
                   << std::strerror(errno) << ")";
    }
    const ActingAs other(kOtherAccount);
    ASSERT_TRUE(other.acting());
    struct stat info {};
    if (::stat(worker.c_str(), &info) != 0) {
      GTEST_SKIP() << "another account cannot reach the temporary folder (set TMPDIR to one it "
                      "can): "
                   << folder.path();
    }
    const auto opened = WorkerProgram::open(worker);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), "the install worker " + worker.string() + c.refusal);
    }
  }
}

}  // namespace
}  // namespace install_worker
