#pragma once

// Why the news could not be had: the fetch's and the feed reader's errors.

#include <cstdint>
#include <string>

namespace news {

struct NewsError {
  enum class Kind {
    Unreachable,     // the HTTPS client's description of the failure
    Status,          // an HTTP status other than 200
    NotAFeed,        // the reader's reason
    ForeignAddress,  // the refused feed address
  };

  Kind kind = Kind::NotAFeed;
  std::string detail{};      // every kind but Status
  std::uint16_t status = 0;  // Status only

  static NewsError unreachable(std::string detail) {
    return {Kind::Unreachable, std::move(detail), 0};
  }
  static NewsError answered(std::uint16_t code) { return {Kind::Status, {}, code}; }
  static NewsError not_a_feed(std::string reason) { return {Kind::NotAFeed, std::move(reason), 0}; }
  static NewsError foreign_address(std::string address) {
    return {Kind::ForeignAddress, std::move(address), 0};
  }

  // "the site did not answer: {}", "the site answered {}", "not a feed this
  // launcher reads: {}", "{} is not an address the news may come from".
  std::string text() const;

  bool operator==(const NewsError&) const = default;
};

}  // namespace news
