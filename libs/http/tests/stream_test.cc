/*
 * Checks how a body arrives piece by piece: an agent's open() returns once the head is in, or
 * fails before it, and next() then hands over chunks, waits that ran out, and at last the end or
 * an error. Each test starts its own loopback server and tells it what to answer on a path, from
 * whole bodies to cut, stalled and endless ones. Most read through drain(), which gathers the
 * bytes and leaves the closing piece for the test to judge.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "http/agent.h"
#include "platform/testsupport/thread_stacks.h"
#include "platform/thread.h"
#include "requests.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
using http_tests::direct_agent;
using http_tests::get;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The first term repeats every 256 bytes, and i / 251 shifts it as it goes: byte 0 is 0, but
  // byte 256 is (1792 + 1) & 0xff = 1. Chunks of a power of two therefore differ from their
  // neighbours, and a lost or swapped one shows in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// Reads a stream to its end; the pieces' kinds and sizes are checked on the way.
std::string drain(http::Stream& stream, std::size_t largest, http::Piece& last) {
  std::string body;
  // The bound keeps a stream that never closes from hanging the test; when the turns run out,
  // `last` is left as the caller passed it.
  for (int turns = 0; turns < 10000; ++turns) {
    http::Piece piece = stream.next(1s);
    if (piece.kind == http::Piece::Kind::Chunk) {
      EXPECT_LE(piece.bytes.size(), largest);
      body += piece.bytes;
      continue;
    }
    // A wait that ran out is not an end: it costs one turn and adds no bytes.
    if (piece.kind == http::Piece::Kind::Waiting) continue;
    last = piece;
    break;
  }
  return body;
}

TEST(Stream, TheHeadFirstThenTheBodyInBoundedChunks) {
  testserver::Server s;
  std::string bytes = pattern(3 << 20);
  s.serve_bytes("/blob", bytes);
  http::Request r = get(s.url("/blob"));
  // Open-ended: 3 << 20 is 3145728 bytes, so the answer runs from byte 1000 to byte 3145727.
  r.range = http::ByteRange{1000, std::nullopt};
  auto stream = direct_agent().open(r, {.chunk_bytes = 65536, .queue_chunks = 4});
  ASSERT_TRUE(stream.has_value()) << stream.error().message;
  EXPECT_EQ(stream->head().status, 206);
  EXPECT_EQ(stream->head().header("Content-Range"), "bytes 1000-3145727/3145728");
  http::Piece last;
  std::string body = drain(*stream, 65536, last);
  EXPECT_EQ(last.kind, http::Piece::Kind::End);
  EXPECT_EQ(body, bytes.substr(1000));
  // The end stays the end.
  EXPECT_EQ(stream->next(0ms).kind, http::Piece::Kind::End);
}

// An agent's streams receive into the buffers its earlier streams left,
// whatever those held and however they were cut, a stream given up half
// read among them: each body still arrives as it was sent.
TEST(Stream, StreamsOfOneAgentOneAfterAnotherEachGetTheirOwnBytes) {
  testserver::Server s;
  const std::string first = pattern(3 << 20);
  std::string second(5 << 20, '\0');
  // Another sequence than pattern() makes, so bytes left over from the other body cannot pass for
  // this one's: byte 1 is 1 here and 7 there.
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i % 251);
  s.serve_bytes("/first", first);
  s.serve_bytes("/second", second);
  const http::Agent agent = direct_agent();
  {
    auto abandoned = agent.open(get(s.url("/second")), {.chunk_bytes = 262144, .queue_chunks = 8});
    ASSERT_TRUE(abandoned.has_value()) << abandoned.error().message;
    EXPECT_EQ(abandoned->next(1s).kind, http::Piece::Kind::Chunk);
  }
  struct Read {
    const char* path;
    const std::string& bytes;
    std::size_t chunk;
  };
  // The chunk sizes shrink from 262144 to 16384 and then grow again, so a later stream needs both
  // smaller and larger pieces than the one before it.
  for (const Read& read : {Read{"/first", first, 262144}, Read{"/second", second, 65536},
                           Read{"/first", first, 16384}, Read{"/second", second, 262144}}) {
    auto stream = agent.open(get(s.url(read.path)), {.chunk_bytes = read.chunk, .queue_chunks = 8});
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    http::Piece last;
    EXPECT_EQ(drain(*stream, read.chunk, last), read.bytes) << read.path << " " << read.chunk;
    EXPECT_EQ(last.kind, http::Piece::Kind::End);
  }
}

TEST(Stream, ASlowReaderHoldsTheTransfer) {
  testserver::Server s;
  s.serve_bytes("/big", pattern(64 << 20));
  // The queue holds at most 8 chunks of 256 KiB, 2 MiB in all, against a body of 64 MiB.
  auto stream = direct_agent().open(get(s.url("/big")), {.chunk_bytes = 262144, .queue_chunks = 8});
  ASSERT_TRUE(stream.has_value()) << stream.error().message;
  // Gives the transfer time to run ahead if nothing holds it; checked at once, the count could be
  // low merely because sending had just begun.
  std::this_thread::sleep_for(200ms);
  // With nobody reading, the client holds at most its queue, its receive
  // buffer and what the sockets buffer: far less than the body.
  EXPECT_LT(s.bytes_sent("/big"), 32u << 20);
  http::Piece last;
  // The pause must cost no bytes: once read, the whole body still arrives.
  EXPECT_EQ(drain(*stream, 262144, last).size(), 64u << 20);
  EXPECT_EQ(last.kind, http::Piece::Kind::End);
}

TEST(Stream, TheTransferRunsOnANamedThreadOfTheLaunchersStackSize) {
  testserver::Server s;
  s.serve_bytes("/big", pattern(64 << 20));
  // Two chunks of 64 KiB fill the queue early in a 64 MiB body, so the transfer cannot finish
  // before the threads are listed.
  auto stream = direct_agent().open(get(s.url("/big")), {.chunk_bytes = 65536, .queue_chunks = 2});
  ASSERT_TRUE(stream.has_value()) << stream.error().message;
  // Nothing is read yet: the transfer is under way, held by the full queue.
  bool transfer_seen = false;
  for (const auto& thread : platform::testing::thread_stacks()) {
    // The test server's own threads are not the client's and are left out of the size check.
    if (thread.name == testserver::kThreadName) continue;
    EXPECT_EQ(thread.stack_bytes, platform::kJobThreadStackBytes) << thread.name;
    transfer_seen = transfer_seen || thread.name == "http transfer";
  }
  // Without this the loop would also pass when no transfer thread was listed at all.
  EXPECT_TRUE(transfer_seen);
}

TEST(Stream, AnAbandonedTransferEndsAtOnce) {
  testserver::Server s;
  s.script("/endless", {.endless = true});
  // Ten bytes give the reader its first chunk, then the server goes quiet for 15 s, longer than
  // the 10 s allowed below: waiting out the stall fails the test.
  s.script("/silent", {.body = std::string(1000, 'q'), .stall_after = 10, .stall_mid_body = 15s});
  for (const char* path : {"/endless", "/silent"}) {
    auto started = std::chrono::steady_clock::now();
    {
      auto stream = direct_agent().open(get(s.url(path)));
      ASSERT_TRUE(stream.has_value()) << stream.error().message;
      http::Piece piece = stream->next(5s);
      EXPECT_EQ(piece.kind, http::Piece::Kind::Chunk);
    }
    // The socket is closed: the server sees its client go long before its
    // own bound of the answer.
    for (int i = 0; i < 500 && s.open_connections() > 0; ++i) std::this_thread::sleep_for(10ms);
    // The polling stops after 500 turns of 10 ms, about 5 s, so a connection left open fails here.
    EXPECT_EQ(s.open_connections(), 0u) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << path;
  }
}

TEST(Stream, ErrorsBeforeAndAfterTheHead) {
  testserver::Server s;
  s.script("/cut", {.body = std::string(100000, 'c'), .close_after = 5000});
  s.script("/nohead", {.stall_before_head = 10s});
  http::AgentOptions options;
  options.proxy = http::ProxyUse::None;
  // Far below the 10 s that /nohead stalls, so the head's timeout is what ends that request.
  options.timeouts.head = 100ms;
  http::Agent agent(options);
  auto nohead = agent.open(get(s.url("/nohead")));
  ASSERT_FALSE(nohead.has_value());
  EXPECT_EQ(nohead.error().timeout, http::TimeoutKind::Head);
  auto cut = agent.open(get(s.url("/cut")));
  ASSERT_TRUE(cut.has_value()) << cut.error().message;
  http::Piece last;
  std::string body = drain(*cut, 262144, last);
  // What came before the cut is still handed over; the loss is told only by the closing piece.
  EXPECT_EQ(body.size(), 5000u);
  EXPECT_EQ(last.kind, http::Piece::Kind::Error);
  EXPECT_EQ(last.error.kind, http::ErrorKind::ConnectionLost);
}

TEST(Stream, CancelFlagEndsTheStream) {
  testserver::Server s;
  s.script("/endless", {.endless = true});
  // Declared before the stream, so it outlives it: the request holds only a pointer to the flag.
  std::atomic<bool> cancel{false};
  http::Request r = get(s.url("/endless"));
  r.cancel = &cancel;
  auto stream = direct_agent().open(r);
  ASSERT_TRUE(stream.has_value()) << stream.error().message;
  // Raised only once open() has returned, so it meets a transfer already under way.
  cancel = true;
  http::Piece last;
  drain(*stream, 262144, last);
  EXPECT_EQ(last.kind, http::Piece::Kind::Error);
  EXPECT_EQ(last.error.kind, http::ErrorKind::Cancelled);
}

}  // namespace
