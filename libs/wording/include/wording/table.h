#pragma once

// The wording table itself, for the few that walk or build it; the lookups
// in wording.h do not need the map, which every source that words a text
// would otherwise read.

#include <functional>
#include <map>
#include <string>

namespace wording {

// Key to text, ordered by the bytes of the key (the order the page receives).
using WordingTable = std::map<std::string, std::string, std::less<>>;

// `words` with every "{site}" replaced by the web site's host of this build:
// the texts that send the player to the site name it as built, never a host
// written into the table.
WordingTable with_site_named(WordingTable words);

// The whole table, built on first use and never changed afterwards.
const WordingTable& table();

}  // namespace wording
