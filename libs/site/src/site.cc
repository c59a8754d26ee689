#include "site/site.h"

namespace site {

#ifndef QN_SITE_HOST
#error "QN_SITE_HOST must be set by the build"
#endif

std::string_view host() {
  return QN_SITE_HOST;
}

std::string page(std::string_view path) {
  std::string address = "https://";
  address += host();
  address += path;
  return address;
}

}  // namespace site
