/*
 * Turns one request into one transfer on a libcurl slot borrowed from the shared core. The three
 * entry points differ in the Consumer that receives the head and then the body: one gathers the
 * bytes in a string, one hands them to the caller's sink, one pushes them into a queue. Both send
 * overloads run the transfer on the calling thread, while open runs it on a worker of the core and
 * waits for the head alone.
 */
#include "http/agent.h"

#include <string>

#include "agent_core.h"
#include "request_check.h"
#include "stream_queue.h"
#include "transfer.h"

namespace http {
namespace {

using detail::Consumer;

class CollectConsumer : public Consumer {
 public:
  CollectConsumer(std::string& body, std::optional<std::uint64_t> cap) : body_(body), cap_(cap) {}
  Flow head(const Answer& head) override {
    // A body of announced length is taken into one buffer of that size:
    // grown by doubling, a large body would cost twice its size for a
    // moment. Only under a cap, so an announcement cannot reserve at will.
    const std::optional<std::uint64_t> length = head.content_length();
    // With a cap of 1000, an announced 800 reserves 800 bytes; an announced 1200, or no length at
    // all, reserves nothing and the string grows as data comes.
    if (length && cap_ && *length <= *cap_) body_.reserve(static_cast<std::size_t>(*length));
    return Flow::Proceed;
  }
  Take data(std::string_view bytes) override {
    body_.append(bytes);
    return Take::All;
  }

 private:
  std::string& body_;
  std::optional<std::uint64_t> cap_;
};

class SinkConsumer : public Consumer {
 public:
  explicit SinkConsumer(BodySink& sink) : sink_(sink) {}
  Flow head(const Answer& head) override { return sink_.on_head(head); }
  Take data(std::string_view bytes) override {
    return sink_.on_chunk(bytes) == Flow::Proceed ? Take::All : Take::Stop;
  }

 private:
  BodySink& sink_;
};

class StreamConsumer : public Consumer {
 public:
  StreamConsumer(detail::StreamQueue& queue, const std::atomic<bool>* cancel)
      : queue_(queue), cancel_(cancel) {}
  Flow head(const Answer& head) override {
    queue_.set_head(head);
    return Flow::Proceed;
  }
  Take data(std::string_view bytes) override {
    return queue_.push(bytes, cancel_) ? Take::All : Take::Stop;
  }
  // Asks the queue itself, so a reader that has gone is seen even when no chunk arrives to be
  // pushed.
  bool abandoned() override { return queue_.closed(); }

 private:
  detail::StreamQueue& queue_;
  const std::atomic<bool>* cancel_;
};

Error no_slot() {
  return Error{ErrorKind::Internal, TimeoutKind::None, "libcurl is out of memory"};
}

// Runs one transfer on a slot of `core` and hands the slot back for reuse.
base::Result<Answer, Error> run_on(detail::AgentCore& core, const Request& request,
                                   Consumer& consumer) {
  // The slot leaves the idle set while in use, so no other thread can touch its handles; it goes
  // back after a failed transfer as well as a good one.
  std::unique_ptr<detail::Slot> slot = core.take();
  if (!slot) return base::fail(no_slot());
  detail::TransferSettings settings{&core.options(), &core.proxy()};
  auto result = detail::run_transfer(*slot, request, settings, consumer);
  core.give_back(std::move(slot));
  return result;
}

}  // namespace

std::string launcher_user_agent() {
  return "quennith-launcher/" QN_VERSION;
}

Agent::Agent(AgentOptions options)
    : core_(std::make_shared<detail::AgentCore>(std::move(options))) {}

Agent::~Agent() = default;

base::Result<Answer, Error> Agent::send(const Request& request) const {
  std::string body;
  // The request's cap wins even when it is the larger; with neither set the consumer has no cap
  // and reserves nothing.
  CollectConsumer consumer(body, request.max_body ? request.max_body : core_->options().max_body);
  Answer answer = TRY(run_on(*core_, request, consumer));
  answer.body = std::move(body);
  return answer;
}

base::Result<Answer, Error> Agent::send(const Request& request, BodySink& sink) const {
  SinkConsumer consumer(sink);
  return run_on(*core_, request, consumer);
}

base::Result<Stream, Error> Agent::open(const Request& request, StreamShape shape) const {
  // Refused requests fail here, on the caller's thread, with no thread made.
  TRY_VOID(detail::check_request(request));
  auto queue = std::make_shared<detail::StreamQueue>(shape, core_->options().receive_buffer,
                                                     core_->chunk_buffers());
  // The job holds its own references to core and queue and a copy of the request, so it can run on
  // after open has returned and the Agent is gone. The cancel flag is only pointed to.
  core_->workers().run([core = core_, queue, request] {
    StreamConsumer consumer(*queue, request.cancel);
    auto result = run_on(*core, request, consumer);
    // By now run_on has put the slot back, so a reader that sees the end can start a request that
    // reuses the connection.
    queue->finish(result ? std::nullopt : std::optional<Error>(std::move(result).error()));
    queue->transfer_ended();
  });
  Answer head;
  Error error;
  if (!queue->wait_head(head, error)) {
    // Without a head no Stream goes out, so the worker's end is awaited here: the caller may drop
    // its cancel flag once open has failed.
    queue->wait_transfer_end();
    return base::fail(std::move(error));
  }
  return Stream(std::move(head), std::move(queue));
}

const AgentOptions& Agent::options() const {
  return core_->options();
}

ProxyChoice Agent::proxy() const {
  return core_->proxy();
}

void Agent::drop_spare_buffers() const {
  core_->chunk_buffers()->drop();
}

}  // namespace http
