/*
 * Checks the store that lets streams reuse large string buffers: what is given back comes out
 * again empty but with its memory, up to a bound. An empty store hands out a plain string, so
 * capacity tells a reused buffer from a new one.
 */
#include "../src/chunk_buffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::detail::ChunkBuffers;

// The leftover text shows that take() has to clear a buffer.
std::string buffer_of(std::size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  buffer.assign("bytes of an earlier stream");
  return buffer;
}

TEST(ChunkBuffers, ABufferGivenBackIsTakenAgainEmptyWithItsRoom) {
  ChunkBuffers buffers;
  EXPECT_EQ(buffers.take().capacity(), std::string().capacity());
  std::string given = buffer_of(256 << 10);
  const char* room = given.data();
  buffers.give(std::move(given));
  const std::string taken = buffers.take();
  EXPECT_TRUE(taken.empty());
  EXPECT_GE(taken.capacity(), std::size_t{256} << 10);
  EXPECT_EQ(taken.data(), room);
  // Taken once only.
  EXPECT_EQ(buffers.take().capacity(), std::string().capacity());
}

TEST(ChunkBuffers, KeepsAtMostTheBoundAndNothingOnceDropped) {
  ChunkBuffers buffers;
  // 300 buffers of 256 KiB: 75 MiB given, more than the 64 MiB kept.
  std::vector<std::string> given;
  given.reserve(300);
  for (int i = 0; i < 300; ++i) given.push_back(buffer_of(256 << 10));
  buffers.give(given);
  EXPECT_TRUE(given.empty());
  int kept = 0;
  while (buffers.take().capacity() > std::string().capacity()) ++kept;
  // 64 MiB divided by 256 KiB is 256, so 44 of the 300 were let go.
  EXPECT_EQ(kept, 256);

  buffers.give(buffer_of(256 << 10));
  buffers.drop();
  EXPECT_EQ(buffers.take().capacity(), std::string().capacity());
}

}  // namespace
