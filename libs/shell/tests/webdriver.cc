#include "webdriver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace webdriver {

namespace {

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

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

Driver::Driver() {
  port_ = free_loopback_port();
  if (port_ == 0) return;
  std::string binary = "WebKitWebDriver";
  std::string port = "--port=" + std::to_string(port_);
  char* argv[] = {binary.data(), port.data(), nullptr};
  if (posix_spawnp(&pid_, binary.c_str(), nullptr, nullptr, argv, environ) != 0) {
    pid_ = -1;
    return;
  }
  for (int i = 0; i < 100; ++i) {
    if (request("GET", "/status").ok()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Driver::~Driver() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

Reply Driver::request(const std::string& method, const std::string& path, const json& body) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return reply;
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string sent = body.is_null() ? "" : body.dump();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    json parsed = json::parse(received, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("value")) {
      reply.value = parsed["value"];
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

Session::Session(Driver& driver, const std::string& binary, const std::vector<std::string>& args)
    : driver_(driver) {
  json capabilities = {{"capabilities",
                        {{"alwaysMatch",
                          {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}},
                           {"timeouts", {{"script", 20000}, {"pageLoad", 20000}}}}}}}};
  Reply reply = driver_.request("POST", "/session", capabilities);
  if (reply.ok() && reply.value.contains("sessionId")) {
    id_ = reply.value["sessionId"].get<std::string>();
  } else {
    error_ = "no session: HTTP " + std::to_string(reply.status) + " " + reply.value.dump();
  }
}

Session::~Session() {
  if (!id_.empty()) driver_.request("DELETE", base());
}

json Session::execute(const std::string& script, const json& args) {
  return post("/execute/sync", {{"script", script}, {"args", args}}).value;
}

json Session::execute_async(const std::string& script, const json& args) {
  return post("/execute/async", {{"script", script}, {"args", args}}).value;
}

}  // namespace webdriver
