#pragma once

// The developers' web site of the local world: the devlog's news feed, as
// RSS 2.0 at the launcher's feed path and as Atom beside it. Every article
// links to the site's www. host, so the launcher keeps the links; one links
// to another host and one to an account page, which it must not.

#include <string>

namespace world {

inline constexpr const char* kRssFeedPath = "/devlog/rss.xml";
inline constexpr const char* kAtomFeedPath = "/devlog/atom.xml";

// Six articles, newest first; the launcher shows the first five.
std::string devlog_rss();
std::string devlog_atom();

}  // namespace world
