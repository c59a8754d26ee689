/*
 * Runs WebKitWebDriver as a child process and turns method calls into JSON requests to it over
 * loopback HTTP. All traffic goes through Driver::send, from the first status polls to the
 * commands a Session posts under its own id. Failures come back as a Reply or an error string. A
 * Session keeps a reference to its Driver and uses it again on destruction, so the Driver must
 * outlive it.
 */
#include "webdriver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "testsupport/temp_folder.h"
#include "wait_until.h"
#include "x11_window.h"

namespace webdriver {

namespace {

// Binds with port 0, so the kernel picks a free port, and reads the choice back with getsockname.
// The socket is closed again so that the driver can bind that port. Returns 0 on failure.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Bounds for a loaded machine, each well past what an idle one takes. A
// request outlasts the scripts it runs, so a script that times out is
// reported by the driver rather than cut off here.
constexpr auto kStartBound = std::chrono::seconds(60);
constexpr auto kRequestBound = std::chrono::seconds(120);

// libcurl may deliver one body in several pieces, hence the append. Returning anything but the
// full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

Driver::Driver() {
  // The port is free when picked but may be taken before the driver binds
  // it; a driver that ends at once gets another one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Ready and Failed both leave the loop. error_ may still hold an earlier attempt's text after
    // a success, so running() decides.
    if (start() != Start::Ended) break;
  }
}

Driver::Start Driver::start() {
  port_ = free_loopback_port();
  if (port_ == 0) {
    error_ = "no free loopback port for WebKitWebDriver";
    return Start::Failed;
  }
  process_ = desktop::OwnedProcess("WebKitWebDriver", {"--port=" + std::to_string(port_)});
  if (!process_.started()) {
    error_ = process_.error();
    return Start::Failed;
  }
  // Each probe has its own 10 s limit, so one begun just before the 60 s deadline can stretch the
  // wait to about 70 s.
  const bool answered = desktop::wait_until(kStartBound, [this] {
    return process_.ended() || send("GET", "/status", nullptr, std::chrono::seconds(10)).ok();
  });
  // Tested before `answered`, which is also true when the wait stopped because the process ended.
  if (process_.ended()) {
    error_ = "WebKitWebDriver on port " + std::to_string(port_) +
             " ended before it answered: " + process_.error();
    return Start::Ended;
  }
  if (!answered) {
    error_ = "WebKitWebDriver on port " + std::to_string(port_) + " did not answer within " +
             std::to_string(kStartBound.count()) + " s";
    process_.stop();
    return Start::Failed;
  }
  ready_ = true;
  return Start::Ready;
}

Reply Driver::request(const std::string& method, const std::string& path, const json& body) {
  return send(method, path, body, kRequestBound);
}

Reply Driver::send(const std::string& method, const std::string& path, const json& body,
                   std::chrono::seconds bound) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.failure = "libcurl could not start";
    return reply;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string sent = body.is_null() ? "" : body.dump();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Bypasses any proxy named in the environment, which could not reach this loopback port.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(bound.count()));
  // A body is sent for POST only; one passed with another method is ignored. libcurl does not copy
  // POSTFIELDS, so `sent` has to live until the transfer is done.
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  const CURLcode result = curl_easy_perform(curl);
  // On a failed transfer status stays 0, which describe() takes to mean no answer.
  if (result != CURLE_OK) {
    reply.failure = method + " " + path + ": " + curl_easy_strerror(result) + " (waited up to " +
                    std::to_string(bound.count()) + " s)";
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // With exceptions turned off, a body that is not JSON gives a discarded value; reply.value
    // then stays null while the HTTP status is kept.
    json parsed = json::parse(received, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("value")) {
      reply.value = parsed["value"];
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

std::string Reply::describe() const {
  if (status == 0) return "the driver gave no answer: " + failure;
  return "HTTP " + std::to_string(status) + " " + value.dump();
}

Session::Session(Driver& driver, const std::string& binary, const std::vector<std::string>& args)
    : driver_(driver) {
  // WebDriver counts timeouts in milliseconds, the unit of kScriptBound, so count() passes 60000
  // unchanged.
  json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}},
          {"timeouts", {{"script", kScriptBound.count()}, {"pageLoad", kScriptBound.count()}}}}}}}};
  Reply reply = driver_.request("POST", "/session", capabilities);
  // contains() is false on a null value, so a reply without a body ends in the error branch. An
  // empty id_ marks the failure for open() and the destructor.
  if (reply.ok() && reply.value.contains("sessionId")) {
    id_ = reply.value["sessionId"].get<std::string>();
  } else {
    error_ = "no session: " + reply.describe();
  }
}

Session::~Session() {  // NOLINT(bugprone-exception-escape): only bad_alloc could leave it
  if (!id_.empty()) driver_.request("DELETE", base());
}

json Session::execute(const std::string& script, const json& args) {
  return post("/execute/sync", {{"script", script}, {"args", args}}).value;
}

// The driver appends a callback to `args`, and the call returns once the script invokes it or the
// script timeout passes.
json Session::execute_async(const std::string& script, const json& args) {
  return post("/execute/async", {{"script", script}, {"args", args}}).value;
}

bool Session::save_screenshot(const std::filesystem::path& file) {
  // The picture is what the X server shows, not the driver's: the launcher
  // paints without GL, where WebKit's own snapshot for WebDriver never
  // answers. Two animation frames in the page see its last change painted;
  // the window then holds more than its background once the view is drawn.
  (void)execute_async(R"(
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));)");
  xwindow::Picture picture;
  const auto drawn = [&] {
    picture = xwindow::picture_of_shown_window();
    // Compares each byte with the same channel of the first pixel: byte 7 with byte 1, since 7 % 3
    // is 1. One differing byte proves something was drawn; an empty or single-coloured picture
    // returns false and is taken again.
    for (std::size_t at = 3; at < picture.rgb.size(); ++at) {
      if (picture.rgb[at] != picture.rgb[at % 3]) return true;
    }
    return false;
  };
  if (!desktop::wait_until(std::chrono::seconds(30), drawn)) return false;
  return picture.save_png(file.string());
}

// Down and up are separate entries of one key source, so they are performed one after the other.
void Session::press_key(const std::string& key) {
  post("/actions", {{"actions", json::array({{{"type", "key"},
                                              {"id", "keyboard"},
                                              {"actions", json::array({
                                                              {{"type", "keyDown"}, {"value", key}},
                                                              {{"type", "keyUp"}, {"value", key}},
                                                          })}}})}});
}

}  // namespace webdriver
