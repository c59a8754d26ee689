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
      // ICU refuses an A-label whose Punycode decodes to ASCII only (the rule
      // UTS #46 states outright since Unicode 15.1: no ToASCII writes such a
      // label), flagging it UIDNA_ERROR_INVALID_ACE_LABEL; node 20 keeps it.
      {"http://xn--ss-.com/", "A-label decoding to ASCII only"},
      {"http://xn--xn--/", "A-label decoding to ASCII only"},
      // RFC 5893, which UTS #46 CheckBidi applies to every label of a domain
      // holding a right-to-left character: a label must start with a strong
      // character (L, R or AL), and a left-to-right label may hold no R. ICU
      // flags these UIDNA_ERROR_BIDI; node 20 lets a label that starts
      // left-to-right end in a Hebrew letter, and does not look at the other
      // labels.
      {"http://a\u05d0.com/", "bidi rule 5: an R character in a left-to-right label"},
      {"http://1a.\u05d0\u05d1/", "bidi rule 1 on the ASCII label of a bidi domain name"},
      {"http://\u2603\u05d0/", "bidi rule 1: the label starts with an ON character"},
      // In the path state "..", at the end of the input, shortens the path and
      // then appends an empty segment, for every scheme; node 20 leaves the
      // path of a non-special URL empty.
      {"sc://h/..", "the empty segment after a final \"..\" (non-special scheme)"},
      // A base with an opaque path takes only a fragment-only reference; node
      // 20 resolves any reference that holds a "#".
      {"x# <- mailto:user@example.com", "reference against an opaque-path base"},
      {"a/#/ <- mailto:x", "reference against an opaque-path base"},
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
  return {{"href", u.href()},         {"origin", u.origin()},     {"protocol", u.protocol()},
          {"username", u.username()}, {"password", u.password()}, {"host", u.host()},
          {"hostname", u.hostname()}, {"port", u.port()},         {"pathname", u.pathname()},
          {"search", u.search()},     {"hash", u.hash()}};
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
