#pragma once

// Looks into the test's Secret Service behind the store's back.

#include <string>
#include <vector>

namespace gateway::test {

// The labels of every item with these attributes, in any collection.
std::vector<std::string> entry_labels(const std::string& service, const std::string& account);

// Locks the default collection, as a screen lock or a fresh login would.
void lock_default_collection();

}  // namespace gateway::test
