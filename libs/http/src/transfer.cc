#include "transfer.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "curl_error.h"
#include "platform/text.h"
#include "receive_buffer.h"
#include "request_check.h"
#include "text.h"

namespace http::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks at the cancel flag and the clocks when nothing
// happens on the socket.
constexpr Millis kTick{20};

Error own_error(ErrorKind kind, TimeoutKind timeout, std::string message) {
  return Error{kind, timeout, std::move(message)};
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The Location of an answer made absolute against the request's address, as
// a client following it would; empty when it cannot be.
std::string resolve_location(const std::string& base, std::string_view location) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return {};
  std::string relative(location);
  char* text = nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
    return {};
  }
  std::string resolved = text;
  curl_free(text);
  return resolved;
}

std::string millis_text(Millis m) {
  return std::to_string(m.count()) + " ms";
}

// The state of one running transfer, shared with libcurl's callbacks.
class Run {
 public:
  Run(Slot& slot, const Request& request, const TransferSettings& settings, Consumer& consumer)
      : slot_(slot),
        request_(request),
        options_(*settings.options),
        proxy_(*settings.proxy),
        consumer_(consumer),
        start_(Clock::now()) {
    cap_ = request.max_body ? request.max_body : options_.max_body;
    timeouts_ = options_.timeouts;
    if (request.total_timeout) timeouts_.total = *request.total_timeout;
    if (request.silent_timeout) timeouts_.silent = *request.silent_timeout;
  }

  base::Result<Answer, Error> go() {
    TRY_VOID(check_request(request_));
    if (cancelled()) return base::fail(cancel_error());
    TRY_VOID(configure());
    CURLM* multi = slot_.multi.get();
    CURL* easy = slot_.easy.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return base::fail(own_error(ErrorKind::Internal, TimeoutKind::None, "cannot start"));
    }
    std::optional<Error> failure = loop();
    curl_multi_remove_handle(multi, easy);
    // The handle must not keep pointers into this run (error buffer, header
    // list, request body) while it waits idle for the next request.
    curl_easy_reset(easy);
    if (failure) return base::fail(std::move(*failure));
    answer_.complete = !stopped_;
    return std::move(answer_);
  }

 private:
  base::Result<void, Error> configure() {
    CURL* easy = slot_.easy.get();
    curl_easy_reset(easy);
    error_buffer_[0] = '\0';
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_ERRORBUFFER, error_buffer_);
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) set(CURLOPT_CAINFO, options_.ca_file.c_str());
    set(CURLOPT_USERAGENT, options_.user_agent.c_str());
    // libcurl's own buffer is one more place bytes wait unwritten, and what
    // one receive hands on waits again in the receiver's queue: under a
    // pace it holds a small part of what the socket does.
    const std::size_t paced = wanted_receive_buffer();
    set(CURLOPT_BUFFERSIZE,
        static_cast<long>(paced > 0 ? std::min(options_.receive_buffer, paced_read_buffer(paced))
                                    : options_.receive_buffer));
    // An idle connection has its whole receive buffer open to the server,
    // which may fill it at once: under a pace only a connection bounded to
    // it already is taken again.
    if (paced > 0 && (slot_.bounded_to == 0 || slot_.bounded_to > paced)) {
      set(CURLOPT_FRESH_CONNECT, 1L);
    }
    set(CURLOPT_SOCKOPTFUNCTION, &Run::on_socket);
    set(CURLOPT_SOCKOPTDATA, this);
    if (timeouts_.connect.count() > 0) {
      set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    }
    // An empty proxy also stops libcurl from reading the environment itself.
    set(CURLOPT_PROXY, proxy_.proxy.c_str());
    if (!proxy_.proxy.empty()) set(CURLOPT_NOPROXY, proxy_.no_proxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (request_.method == "GET" && !request_.body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (request_.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (request_.method == "POST") {
      set(CURLOPT_POST, 1L);
    } else {
      // libcurl sends anything with a body as a POST unless told the word,
      // a GET with a body included.
      set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
    // A POST without fields would have libcurl read its body from standard
    // input and send whatever the process was given there.
    static constexpr char kNoBody[] = "";
    if (request_.body || request_.method == "POST") {
      const std::size_t size = request_.body ? request_.body->size() : 0;
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      set(CURLOPT_POSTFIELDS, request_.body ? request_.body->data() : kNoBody);
    }
    if (request_.range) {
      range_ = std::to_string(request_.range->first) + "-" +
               (request_.range->last ? std::to_string(*request_.range->last) : "");
      set(CURLOPT_RANGE, range_.c_str());
    }

    bool has_expect = false;
    bool has_type = false;
    curl_slist* list = nullptr;
    for (const Header& h : request_.headers) {
      has_expect = has_expect || platform::equals_ignoring_ascii_case(h.name, "Expect");
      has_type = has_type || platform::equals_ignoring_ascii_case(h.name, "Content-Type");
      // "Name:" would delete libcurl's header of that name; "Name;" sends it
      // empty.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (next == nullptr) ok = false;
      list = next == nullptr ? list : next;
    }
    // Nothing the caller did not ask for: no 100-continue round trip, no
    // form content type.
    if (!has_expect) list = curl_slist_append(list, "Expect:");
    if (!has_type) list = curl_slist_append(list, "Content-Type:");
    headers_.reset(list);
    set(CURLOPT_HTTPHEADER, headers_.get());

    set(CURLOPT_HEADERFUNCTION, &Run::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Run::on_write);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &Run::on_prereq);
    set(CURLOPT_PREREQDATA, this);
    if (!ok) return base::fail(own_error(ErrorKind::Internal, TimeoutKind::None, "cannot set up"));
    return {};
  }

  std::optional<Error> loop() {
    CURLM* multi = slot_.multi.get();
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        return own_error(ErrorKind::Internal, TimeoutKind::None, "the transfer loop failed");
      }
      if (failure_) return std::move(failure_);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        if (failure_) return std::move(failure_);
        CURLcode code = message->data.result;
        if (code == CURLE_OK || stopped_) return finish_checks();
        return error_from_curl(code, error_buffer_);
      }
      if (auto error = watch()) return error;
      keep_receive_buffer_paced();
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll_wait().count()), nullptr);
    }
  }

  // A transfer that ended as libcurl sees it, but not as the caller asked.
  std::optional<Error> finish_checks() {
    if (!head_done_ && !stopped_) {
      return own_error(ErrorKind::Protocol, TimeoutKind::None, "the answer had no head");
    }
    return std::nullopt;
  }

  std::optional<Error> watch() {
    if (cancelled()) return cancel_error();
    if (consumer_.abandoned()) return gone_error();
    const Timeouts& t = timeouts_;
    auto now = Clock::now();
    if (t.total.count() > 0 && now - start_ >= t.total) {
      return own_error(ErrorKind::TimedOut, TimeoutKind::Total,
                       "the exchange took over " + millis_text(t.total));
    }
    if (sent_at_ && !head_done_ && t.head.count() > 0 && now - *sent_at_ >= t.head) {
      return own_error(ErrorKind::TimedOut, TimeoutKind::Head,
                       "no answer head within " + millis_text(t.head));
    }
    if (head_done_ && t.body.count() > 0 && now - head_at_ >= t.body) {
      return own_error(ErrorKind::TimedOut, TimeoutKind::Body,
                       "the body took over " + millis_text(t.body));
    }
    if (sent_at_ && t.silent.count() > 0 && now - quiet_since_ >= t.silent) {
      return own_error(ErrorKind::TimedOut, TimeoutKind::Silent,
                       "no byte arrived for " + millis_text(t.silent));
    }
    return std::nullopt;
  }

  static Millis poll_wait() { return kTick; }

  bool cancelled() const {
    return request_.cancel != nullptr && request_.cancel->load(std::memory_order_relaxed);
  }
  static Error gone_error() {
    return own_error(ErrorKind::Cancelled, TimeoutKind::None, "the reader went away");
  }
  static Error cancel_error() {
    return own_error(ErrorKind::Cancelled, TimeoutKind::None, "the transfer was cancelled");
  }

  // The receive buffer the pace asks for now: 0 for none (the agent's own
  // setting, or the system's).
  std::size_t wanted_receive_buffer() const {
    if (!request_.paced_rate) return 0;
    const std::size_t paced = paced_receive_buffer(request_.paced_rate());
    if (paced > 0 && options_.socket_receive_buffer > 0) {
      return std::min(paced, options_.socket_receive_buffer);
    }
    return paced;
  }

  // Each new connection starts with the buffer the pace asks for.
  static int on_socket(void* self, curl_socket_t fd, curlsocktype /*purpose*/) {
    auto* run = static_cast<Run*>(self);
    Slot& slot = run->slot_;
    slot.bounded_socket = CURL_SOCKET_BAD;
    slot.bounded_to = 0;
    if (const std::size_t wanted = run->wanted_receive_buffer(); wanted > 0) {
      (void)set_receive_buffer(fd, wanted);
      slot.bounded_socket = fd;
      slot.bounded_to = wanted;
    } else {
      run->set_agent_receive_buffer(fd);
    }
    return CURL_SOCKOPT_OK;
  }

  // The agent's own socket buffer, when it sets one.
  void set_agent_receive_buffer(curl_socket_t fd) const {
    if (options_.socket_receive_buffer == 0) return;
    const int size = static_cast<int>(options_.socket_receive_buffer);
    // A refused size leaves the system's: the buffer is a matter of pace.
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // A reused connection, or a pace changed while the body runs: the socket
  // in use gets the buffer the pace asks for now. A socket that was bounded
  // and is paced no more gets back the room the system's own tuning would
  // give it; where the kernel allows less, the connection ends with this
  // transfer rather than slow the next ones.
  void keep_receive_buffer_paced() {
    const std::size_t wanted = wanted_receive_buffer();
    if (wanted == 0 && slot_.bounded_socket == CURL_SOCKET_BAD) return;
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(slot_.easy.get(), CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK ||
        fd == CURL_SOCKET_BAD) {
      return;
    }
    const std::size_t bounded = slot_.bounded_socket == fd ? slot_.bounded_to : 0;
    if (wanted == bounded) return;
    if (wanted > 0) {
      (void)set_receive_buffer(fd, wanted);
      slot_.bounded_socket = fd;
      slot_.bounded_to = wanted;
      return;
    }
    if (bounded == 0) return;
    slot_.bounded_socket = CURL_SOCKET_BAD;
    slot_.bounded_to = 0;
    if (options_.socket_receive_buffer > 0) {
      set_agent_receive_buffer(fd);
      return;
    }
    const std::size_t room = self_tuned_receive_ceiling();
    if (set_receive_buffer(fd, room) < room) {
      (void)curl_easy_setopt(slot_.easy.get(), CURLOPT_FORBID_REUSE, 1L);
    }
  }

  static int on_prereq(void* self, char*, char*, int, int) {
    auto* run = static_cast<Run*>(self);
    run->sent_at_ = Clock::now();
    run->quiet_since_ = *run->sent_at_;
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* run = static_cast<Run*>(self);
    std::size_t length = size * count;
    return run->header_line(std::string_view(data, length)) ? length : 0;
  }

  bool header_line(std::string_view line) {
    quiet_since_ = Clock::now();
    if (head_done_) return true;  // trailers
    if (line.substr(0, 5) == "HTTP/") {
      answer_.headers.clear();
      std::size_t space = line.find(' ');
      int status = 0;
      if (space != std::string_view::npos && line.size() >= space + 4) {
        std::from_chars(line.data() + space + 1, line.data() + space + 4, status);
      }
      answer_.status = status;
      return true;
    }
    std::string_view trimmed = trim_blanks(line);
    if (!trimmed.empty()) {
      std::size_t colon = trimmed.find(':');
      if (colon == std::string_view::npos) return true;
      answer_.headers.push_back({std::string(trim_blanks(trimmed.substr(0, colon))),
                                 std::string(trim_blanks(trimmed.substr(colon + 1)))});
      return true;
    }
    // The blank line: an interim 1xx head is followed by the real one.
    if (answer_.status >= 100 && answer_.status < 200) return true;
    return head_complete();
  }

  bool head_complete() {
    head_done_ = true;
    head_at_ = Clock::now();
    if (auto location = answer_.header("Location")) {
      answer_.location = resolve_location(request_.url, *location);
    }
    bool bodiless = request_.method == "HEAD" || answer_.status == 204 || answer_.status == 304;
    if (cap_ && !bodiless) {
      if (auto length = answer_.content_length(); length && *length > *cap_) {
        failure_ = too_large();
        return false;
      }
    }
    if (consumer_.head(answer_) == Flow::Stop) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  Error too_large() const {
    return own_error(ErrorKind::TooLarge, TimeoutKind::None,
                     "the body is over " + std::to_string(*cap_) + " bytes");
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* run = static_cast<Run*>(self);
    return run->body_bytes(std::string_view(data, size * count));
  }

  std::size_t body_bytes(std::string_view bytes) {
    if (cancelled()) {
      failure_ = cancel_error();
      return 0;
    }
    if (cap_ && received_ + bytes.size() > *cap_) {
      failure_ = too_large();
      return 0;
    }
    // libcurl may go on reading for a long while in one turn of the loop;
    // a changed pace must reach the socket before the next receive.
    keep_receive_buffer_paced();
    if (consumer_.data(bytes) == Consumer::Take::Stop) {
      if (cancelled()) {
        failure_ = cancel_error();
      } else if (consumer_.abandoned()) {
        failure_ = gone_error();
      } else {
        stopped_ = true;
      }
      return 0;
    }
    received_ += bytes.size();
    // Time the consumer spent holding the transfer is not silence.
    quiet_since_ = Clock::now();
    return bytes.size();
  }

  Slot& slot_;
  const Request& request_;
  const AgentOptions& options_;
  const ProxyChoice& proxy_;
  Consumer& consumer_;
  Clock::time_point start_;
  std::optional<std::uint64_t> cap_;
  Timeouts timeouts_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string range_;
  HeaderList headers_;

  Answer answer_;
  std::optional<Clock::time_point> sent_at_;
  Clock::time_point head_at_;
  Clock::time_point quiet_since_;
  bool head_done_ = false;
  bool stopped_ = false;
  std::uint64_t received_ = 0;
  std::optional<Error> failure_;
};

}  // namespace

base::Result<Answer, Error> run_transfer(Slot& slot, const Request& request,
                                         const TransferSettings& settings, Consumer& consumer) {
  Run run(slot, request, settings, consumer);
  return run.go();
}

}  // namespace http::detail
