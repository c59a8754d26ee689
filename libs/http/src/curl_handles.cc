/*
 * Sets libcurl up once per process and builds slots from a multi and an easy handle.
 */
#include "curl_handles.h"

#include <mutex>

namespace http::detail {

void ensure_curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<Slot> make_slot() {
  ensure_curl_ready();
  auto slot = std::make_unique<Slot>();
  slot->multi.reset(curl_multi_init());
  slot->easy.reset(curl_easy_init());
  // A handle that was made alone is freed with the slot.
  if (!slot->multi || !slot->easy) return nullptr;
  return slot;
}

}  // namespace http::detail
