#pragma once

// A small W3C WebDriver client for the window tests: starts WebKitWebDriver
// on a free loopback port and speaks its JSON over HTTP with libcurl.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "owned_process.h"

namespace webdriver {

using nlohmann::json;

// How long the driver lets a script (or a page load) run: well past what a
// loaded machine takes.
inline constexpr std::chrono::milliseconds kScriptBound{60000};

struct Reply {          // NOLINT(bugprone-exception-escape): json moves and ends without throwing
  long status = 0;      // HTTP status; 0 when the driver did not answer
  json value;           // the reply's "value"
  std::string failure;  // why the driver did not answer
  bool ok() const { return status == 200; }
  // The reply for a message: the status and value, or why there was none.
  std::string describe() const;
};

class Driver {
 public:
  Driver();  // starts the driver and waits until it answers
  ~Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool running() const { return ready_; }
  // Why the driver is not running.
  const std::string& error() const { return error_; }
  Reply request(const std::string& method, const std::string& path, const json& body = nullptr);

 private:
  enum class Start { Ready, Failed, Ended };
  Start start();
  Reply send(const std::string& method, const std::string& path, const json& body,
             std::chrono::seconds bound);
  desktop::OwnedProcess process_;
  int port_ = 0;
  bool ready_ = false;
  std::string error_;
};

class Session {
 public:
  // Starts `binary` with `args` under the driver and attaches to its view.
  Session(Driver& driver, const std::string& binary, const std::vector<std::string>& args);
  ~Session();  // NOLINT(bugprone-exception-escape): ends the session, closing the window
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool open() const { return !id_.empty(); }
  const std::string& error() const { return error_; }

  Reply get(const std::string& path) { return driver_.request("GET", base() + path); }
  Reply post(const std::string& path, const json& body = json::object()) {
    return driver_.request("POST", base() + path, body);
  }
  // The script's return value (sync) or the value passed to its last
  // argument (async).
  json execute(const std::string& script, const json& args = json::array());
  json execute_async(const std::string& script, const json& args = json::array());
  // Writes the window's picture, as shown on $DISPLAY, as a PNG file at
  // `file`, making its folder as needed; false when no window was drawn.
  bool save_screenshot(const std::filesystem::path& file);
  // Presses and releases one key in the page; WebDriver names special keys
  // by private-use characters.
  void press_key(const std::string& key);
  static constexpr const char* kEscape = "\xEE\x80\x8C";

 private:
  std::string base() const { return "/session/" + id_; }
  Driver& driver_;
  std::string id_;
  std::string error_;
};

}  // namespace webdriver
