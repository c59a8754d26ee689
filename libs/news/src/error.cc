/*
 * Builds the one-line message for a news error, choosing the wording by kind and filling in the
 * detail or the status number.
 */
#include "news/error.h"

namespace news {

std::string NewsError::text() const {
  switch (kind) {
    case Kind::Unreachable:
      return "the site did not answer: " + detail;
    case Kind::Status:
      return "the site answered " + std::to_string(status);
    case Kind::NotAFeed:
      return "not a feed this launcher reads: " + detail;
    case Kind::ForeignAddress:
      return detail + " is not an address the news may come from";
  }
  return detail;
}

}  // namespace news
