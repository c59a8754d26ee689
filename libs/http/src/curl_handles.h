#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>

namespace http::detail {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl's process-wide set-up, done once however many threads ask.
void ensure_curl_ready();

// One reusable transfer place: the multi handle keeps the idle connections
// and the DNS cache, so taking the same slot again reuses them.
struct Slot {
  MultiHandle multi;
  EasyHandle easy;
  // The connection whose receive buffer a paced transfer bounded, and to
  // what: a later transfer on it knows to change it.
  curl_socket_t bounded_socket = CURL_SOCKET_BAD;
  std::size_t bounded_to = 0;
};

// A fresh slot, or nothing when libcurl is out of memory.
std::unique_ptr<Slot> make_slot();

}  // namespace http::detail
