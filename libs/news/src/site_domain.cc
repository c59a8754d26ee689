/*
 * Gives the site's domain as a view of a string literal.
 */
#include "news/link.h"

namespace news {

std::string_view site_domain() {
  return "quennith.example";
}

}  // namespace news
