// Compares this parser with node's URL class (the WHATWG reference most at
// hand) over the corpus in corpus.txt. node runs once over the whole corpus.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

std::string key_of(const Case& c) {
  return c.base ? c.input + " <- " + *c.base : c.input;
}

// Cases where we knowingly differ from node 20, each with the reason. They
// are not compared (node versions differ among themselves here too).
const std::map<std::string, std::string>& known_divergences() {
  static const std::map<std::string, std::string> list = {
      {"http://xn--ss-.com/",
       "UTS #46 (Unicode 15.1) refuses an A-label that decodes to ASCII only; node 20's "
       "IDNA tables predate that rule"},
  };
  return list;
}

std::vector<Case> read_corpus(const std::string& path) {
  std::ifstream in(path);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    const auto item = nlohmann::json::parse(line);
    Case c{item.at(0).get<std::string>(), std::nullopt};
    if (item.size() > 1) c.base = item.at(1).get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string find_node() {
  for (const char* name : {"node", "nodejs"}) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return name;
  }
  return "";
}

std::vector<std::string> run_node(const std::string& node, const std::string& script,
                                  const std::string& corpus) {
  const std::string command = node + " '" + script + "' '" + corpus + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  if (pipe) {
    std::array<char, 65536> chunk{};
    std::size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
      output.append(chunk.data(), n);
  }
  std::vector<std::string> lines;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

nlohmann::json ours(const Case& c) {
  std::optional<url::Url> base;
  if (c.base) {
    auto parsed = url::parse(*c.base);
    if (!parsed) return {{"failure", true}};
    base = *parsed;
  }
  auto parsed = url::parse(c.input, base ? &*base : nullptr);
  if (!parsed) return {{"failure", true}};
  const url::Url& u = *parsed;
  return {{"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
          {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
          {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
          {"hash", u.hash()}};
}

TEST(UrlDifferential, AgreesWithNode) {
  const std::string node = find_node();
  if (node.empty()) GTEST_SKIP() << "node is not installed; the differential test needs it";
  const std::string dir = QN_URL_TEST_DIR;
  const auto cases = read_corpus(dir + "/corpus.txt");
  ASSERT_GT(cases.size(), 300u);
  const auto lines = run_node(node, dir + "/node_url.js", dir + "/corpus.txt");
  ASSERT_EQ(lines.size(), cases.size()) << "node did not answer every case";

  int differences = 0;
  std::ostringstream report;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    if (known_divergences().count(key_of(c)) != 0) continue;
    const auto theirs = nlohmann::json::parse(lines[i]);
    const auto mine = ours(c);
    if (theirs == mine) continue;
    ++differences;
    report << "\n"
           << nlohmann::json(key_of(c)).dump() << "\n  node: " << theirs.dump()
           << "\n  ours: " << mine.dump();
  }
  EXPECT_EQ(differences, 0) << report.str();
}

}  // namespace
