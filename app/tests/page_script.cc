/*
 * Reads two things out of the page's script without running it: the records its `@typedef`
 * comments declare, and the command names its `invoke` calls can carry. Both begin with lex(),
 * which splits the text into tokens and, apart from them, doc comments. For the records,
 * TypeReader parses the type in each typedef, and check_arms() holds the members against the whole
 * set once it is gathered. For the commands, CommandFinder uses the tokens alone, following a name
 * back to the parameter or loop that binds it and from there to the calls that supply it. The
 * first failure ends the reading and is returned as text.
 */
#include "page_script.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <utility>

namespace launcher::testing {
namespace {

// ---- The script as tokens ------------------------------------------------

struct Token {
  // Other stands for literals that cannot be a command by themselves: numbers, regular expressions
  // and templates with a `${` in them.
  enum class Kind { Ident, String, Punct, Other };
  Kind kind = Kind::Other;
  std::string text;  // a string's value without its quotes
  // The line on which the token starts, also for a string that runs over several.
  int line = 0;
};

struct DocComment {
  std::string text;
  int line = 0;
};

struct Lexed {
  std::vector<Token> tokens;
  std::vector<DocComment> docs;  // the /** ... */ comments
};

bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}
bool ident_char(char c) {
  return ident_start(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Whether a `/` after `prev` starts a regular expression rather than
// dividing: after an operator, an opening bracket or a keyword that takes
// an expression.
bool regex_may_follow(const Token* prev) {
  // With no token before it, a slash can only open an expression. In `a / b` the name before the
  // slash is no keyword, so it divides; in `return /b/` it is one, so a regular expression starts.
  if (prev == nullptr) return true;
  if (prev->kind == Token::Kind::Punct) return prev->text != ")" && prev->text != "]";
  if (prev->kind == Token::Kind::Ident) {
    static const std::set<std::string, std::less<>> keywords = {
        "return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw"};
    return keywords.contains(prev->text);
  }
  return false;
}

base::Result<Lexed, std::string> lex(std::string_view s) {
  Lexed out;
  int line = 1;
  std::size_t i = 0;
  // Reads `line` at the moment of failure: an unclosed comment is reported where it starts, since
  // its lines are counted only after the end is found, but an unclosed string at the last line
  // reached.
  const auto fail_at = [&](std::string_view what) {
    return base::fail("main.js:" + std::to_string(line) + ": " + std::string(what));
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.substr(i, 2) == "/*") {
      const std::size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return fail_at("a comment that never ends");
      const std::string_view body = s.substr(i, end + 2 - i);
      if (body.starts_with("/**"))
        out.docs.push_back({std::string(body.substr(3, body.size() - 5)), line});
      // Counted after the doc comment is stored, so that its line is the one it starts on.
      for (char b : body) line += b == '\n' ? 1 : 0;
      i = end + 2;
    } else if (c == '"' || c == '\'' || c == '`') {
      Token t{Token::Kind::String, "", line};
      ++i;
      while (i < s.size() && s[i] != c) {
        // The backslash is dropped and the character after it is taken as it stands, so an escaped
        // quote does not end the string.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        if (s[i] == '\n') ++line;
        if (c == '`' && s.substr(i, 2) == "${") t.kind = Token::Kind::Other;  // not one text
        t.text += s[i++];
      }
      if (i >= s.size()) return fail_at("a string that never ends");
      ++i;
      out.tokens.push_back(std::move(t));
    } else if (c == '/' && regex_may_follow(out.tokens.empty() ? nullptr : &out.tokens.back())) {
      bool in_class = false;
      ++i;
      // Inside square brackets a slash is an ordinary character: `/[/]/` ends at its third slash,
      // not its second.
      while (i < s.size() && (in_class || s[i] != '/')) {
        if (s[i] == '\\')
          ++i;
        else if (s[i] == '[')
          in_class = true;
        else if (s[i] == ']')
          in_class = false;
        else if (s[i] == '\n')
          return fail_at("a regular expression that never ends");
        ++i;
      }
      ++i;
      while (i < s.size() && ident_char(s[i])) ++i;
      // As an Other token it makes a slash that follows count as a division.
      out.tokens.push_back({Token::Kind::Other, "/regex/", line});
    } else if (ident_start(c)) {
      const std::size_t from = i;
      while (i < s.size() && ident_char(s[i])) ++i;
      out.tokens.push_back({Token::Kind::Ident, std::string(s.substr(from, i - from)), line});
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      while (i < s.size() && (ident_char(s[i]) || s[i] == '.')) ++i;
      // The digits are dropped, since nothing here needs a number's value; the token only holds
      // its place in the sequence.
      out.tokens.push_back({Token::Kind::Other, "0", line});
    } else if (s.substr(i, 2) == "=>") {
      // Kept as one token so that CommandFinder can recognise an arrow function by the single
      // token after its parameters.
      out.tokens.push_back({Token::Kind::Punct, "=>", line});
      i += 2;
    } else {
      out.tokens.push_back({Token::Kind::Punct, std::string(1, c), line});
      ++i;
    }
  }
  return out;
}

// ---- The typedefs ----------------------------------------------------------

// A typedef's type, read from its text.
class TypeReader {
 public:
  // The text is only viewed, so the caller's string must outlive the reader; the context is put in
  // front of each error.
  TypeReader(std::string_view text, std::string context) : s_(text), context_(std::move(context)) {}

  base::Result<std::vector<PageMember>, std::string> record() {
    TRY_VOID(expect('{'));
    std::vector<PageMember> members;
    skip();
    // At the end of the text peek() gives a null character and ident() an empty name, so a record
    // that is never closed fails here and does not loop.
    while (peek() != '}') {
      const std::string name = ident();
      if (name.empty()) return fail("a member name");
      TRY_VOID(expect(':'));
      PageType member_type = TRY(type());
      members.push_back({name, std::move(member_type)});
      skip();
      // The separator is optional, so members may also be set apart by line breaks alone, and a
      // trailing comma or semicolon is accepted.
      if (peek() == ',' || peek() == ';') ++at_;
      skip();
    }
    ++at_;
    skip();
    // Refuses text after the closing brace, such as a union of a record with something else, which
    // would otherwise be lost.
    if (at_ != s_.size()) return fail("the end of the typedef's type");
    return members;
  }

 private:
  base::Result<PageType, std::string> type() {
    PageType out;
    // Each `|` is stepped over in the loop's condition, so `string | null` gives two arms and a
    // bar with nothing after it fails in arm().
    do {
      PageArm one = TRY(arm());
      out.arms.push_back(std::move(one));
      skip();
    } while (peek() == '|' && (++at_, true));
    return out;
  }

  base::Result<PageArm, std::string> arm() {
    skip();
    PageArm out;
    if (peek() == '(') {
      ++at_;
      PageType inner = TRY(type());
      TRY_VOID(expect(')'));
      // `(View)[]` is read, but `(string | null)[]` is refused, as one arm is all that can be
      // handed on. A list with such elements is written `Array<string | null>`.
      if (inner.arms.size() != 1) return fail("one type in brackets (a union of lists is unread)");
      out = inner.arms.front();
    } else {
      const std::string name = ident();
      if (name.empty()) {
        // A nested `{...}` has no name to report its members under.
        return fail(peek() == '{' ? "a named record (declare the inner record as a typedef)"
                                  : "a type");
      }
      if (name == "string")
        out.kind = PageArm::Kind::String;
      else if (name == "boolean")
        out.kind = PageArm::Kind::Boolean;
      else if (name == "number")
        out.kind = PageArm::Kind::Number;
      else if (name == "null")
        out.kind = PageArm::Kind::Null;
      else if (name == "Array") {
        TRY_VOID(expect('<'));
        PageType element = TRY(type());
        TRY_VOID(expect('>'));
        out.kind = PageArm::Kind::List;
        out.element = std::make_shared<const PageType>(std::move(element));
      } else if (std::isupper(static_cast<unsigned char>(name.front())) != 0) {
        out.kind = PageArm::Kind::Record;
        out.record = name;
      } else {
        return fail("string, boolean, number, null, a record or a list, not " + name);
      }
    }
    skip();
    // Each pair of brackets wraps what was read so far, so `string[][]` becomes a list of lists.
    // It binds to this arm alone: `string | null[]` is a string or a list of nulls.
    while (s_.substr(at_, 2) == "[]") {
      at_ += 2;
      PageArm list;
      list.kind = PageArm::Kind::List;
      list.element = std::make_shared<const PageType>(PageType{{std::move(out)}});
      out = std::move(list);
      skip();
    }
    return out;
  }

  void skip() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])) != 0) ++at_;
  }
  char peek() {
    skip();
    return at_ < s_.size() ? s_[at_] : '\0';
  }
  std::string ident() {
    skip();
    const std::size_t from = at_;
    while (at_ < s_.size() && ident_char(s_[at_])) ++at_;
    return std::string(s_.substr(from, at_ - from));
  }
  base::Result<void, std::string> expect(char c) {
    if (peek() != c) return fail(std::string("`") + c + "`");
    ++at_;
    return {};
  }
  // Quotes up to 20 characters from where reading stopped. `at_` moves only over characters
  // already seen, so it never passes the end, where substr() would throw.
  base::Unexpected<std::string> fail(std::string_view wanted) const {
    return base::fail(context_ + ": expected " + std::string(wanted) + " at `" +
                      std::string(s_.substr(at_, 20)) + "`");
  }

  std::string_view s_;
  std::string context_;
  std::size_t at_ = 0;
};

// The comment's text without the ` * ` that starts each of its lines.
std::string comment_text(std::string_view body) {
  std::string out;
  std::size_t at = 0;
  // The comparison includes the end, so the piece after the last line break is handled too; `at`
  // then becomes size + 1 and the loop stops.
  while (at <= body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    const std::size_t text = line.find_first_not_of(" \t");
    line = text == std::string_view::npos ? std::string_view() : line.substr(text);
    // Only the first star goes. If it stayed, a type written over several lines would have stars
    // between its members and TypeReader would fail on them.
    if (line.starts_with('*')) line.remove_prefix(1);
    out += line;
    out += '\n';
    at = end + 1;
  }
  return out;
}

// Needs the full set of typedefs in `all`, so it runs after the last one is read. `View | null`
// passes; `View | AccountView` does not.
base::Result<void, std::string> check_arms(const PageRecord& record, const PageType& type,
                                           const std::map<std::string, PageRecord>& all,
                                           const std::string& member) {
  int records = 0;
  int lists = 0;
  for (const PageArm& arm : type.arms) {
    if (arm.kind == PageArm::Kind::Record) {
      ++records;
      if (!all.contains(arm.record)) {
        return base::fail("typedef " + record.name + ": member " + member + " names " + arm.record +
                          ", which the page does not declare");
      }
    }
    if (arm.kind == PageArm::Kind::List) {
      ++lists;
      // The counts start afresh for the element, so a list of lists is fine while two lists side
      // by side are not.
      TRY_VOID(check_arms(record, *arm.element, all, member + "[]"));
    }
  }
  // A value is matched to its alternative by its JSON kind alone.
  if (records > 1 || lists > 1) {
    return base::fail("typedef " + record.name + ": member " + member +
                      " allows two records or two lists, which the comparison cannot tell apart");
  }
  return {};
}

// ---- The commands ----------------------------------------------------------

using Tokens = std::vector<Token>;

// A string token never matches, so a text that holds "(" is not taken for a bracket. An index past
// the end gives false, which also covers `i - 1` at index 0, where it wraps to the largest value.
bool is(const Tokens& t, std::size_t i, std::string_view text) {
  return i < t.size() && t[i].kind != Token::Kind::String && t[i].text == text;
}

// The index of the bracket that closes the one at `open`.
std::optional<std::size_t> closing(const Tokens& t, std::size_t open) {
  // The bracket at `open` raises the depth to 1, and the match is the one that brings it back to
  // 0. The three sorts of bracket are counted together.
  int depth = 0;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (t[i].kind != Token::Kind::Punct) continue;
    const std::string& p = t[i].text;
    if (p == "(" || p == "[" || p == "{") ++depth;
    if (p == ")" || p == "]" || p == "}") {
      if (--depth == 0) return i;
    }
  }
  return std::nullopt;
}

// The index of the unclosed bracket around `at`.
std::optional<std::size_t> opening(const Tokens& t, std::size_t at) {
  // Walks backwards, so closing brackets raise the depth. From x in `f((b), x)`, the `)` makes it
  // 1, the inner `(` takes it back to 0, and the outer `(` meets 0 and is the answer.
  int depth = 0;
  for (std::size_t i = at; i-- > 0;) {
    if (t[i].kind != Token::Kind::Punct) continue;
    const std::string& p = t[i].text;
    if (p == ")" || p == "]" || p == "}") ++depth;
    if (p == "(" || p == "[" || p == "{") {
      if (depth-- == 0) return i;
    }
  }
  return std::nullopt;
}

// The items of the bracket at `open`, each as its first and last token.
std::vector<std::pair<std::size_t, std::size_t>> items(const Tokens& t, std::size_t open) {
  // In `(a, [b, c], d)` the tokens are numbered 0 to 10 and the items are 1 to 1, 3 to 7 and 9 to
  // 9. Empty brackets give no items, and a trailing comma adds none.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t close = closing(t, open).value_or(t.size());
  std::size_t from = open + 1;
  for (std::size_t i = open + 1; i <= close && i < t.size(); ++i) {
    if (t[i].kind == Token::Kind::Punct &&
        (t[i].text == "(" || t[i].text == "[" || t[i].text == "{")) {
      // Jumps to the end of the nested bracket, so its commas do not split the outer item.
      i = closing(t, i).value_or(close);
      continue;
    }
    if (i == close || is(t, i, ",")) {
      if (i > from) out.emplace_back(from, i - 1);
      from = i + 1;
    }
  }
  return out;
}

class CommandFinder {
 public:
  explicit CommandFinder(const Tokens& tokens) : t_(tokens) {}

  base::Result<std::set<std::string>, std::string> run() {
    bool called = false;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].kind != Token::Kind::Ident || t_[i].text != "invoke") continue;
      if (is(t_, i + 1, "(")) {
        TRY_VOID(argument(i + 1, 0, 0));
        called = true;
      } else if (!(is(t_, i - 1, "{") && is(t_, i + 1, "}"))) {
        // Only `const { invoke } = ...` takes it without calling it.
        return fail(i, "invoke is used other than by a call");
      }
    }
    // An empty result would look like a page that needs no commands, so finding no call is an
    // error.
    if (!called) return base::fail(std::string("main.js never calls invoke"));
    // Moves the set out, so a finder is good for one run.
    return std::move(found_);
  }

 private:
  // The commands that the argument `index` of the call whose `(` is at
  // `open` can carry.
  base::Result<void, std::string> argument(std::size_t open, std::size_t index, int depth) {
    // The bracket may also be the `[` of a list in a loop, whose items are then counted as a
    // call's arguments would be.
    const auto args = items(t_, open);
    if (index >= args.size()) return fail(open, "a call without its command");
    const auto [from, to] = args[index];
    // Only a lone token counts, so a text joined from parts or chosen by a condition ends in the
    // error below.
    if (from == to && t_[from].kind == Token::Kind::String) {
      found_.insert(t_[from].text);
      return {};
    }
    if (from == to && t_[from].kind == Token::Kind::Ident) return variable(from, depth);
    return fail(from, "the command is neither a text nor a name the test can follow");
  }

  // A name that holds a command: a parameter of a named function, or the
  // name of a loop over a literal list.
  base::Result<void, std::string> variable(std::size_t use, int depth) {
    // The depth grows by one per function crossed. Without the limit, a function that passes its
    // own parameter to itself would be followed for ever.
    if (depth > 8) return fail(use, "the command passes through too many functions");
    const std::string& name = t_[use].text;
    // Looks back from the use for the nearest place that binds the name. Plain uses on the way,
    // such as an argument of another call, match none of the forms below and are passed over.
    for (std::size_t i = use; i-- > 0;) {
      if (t_[i].kind != Token::Kind::Ident || t_[i].text != name) continue;
      const auto open = opening(t_, i);
      if (!open) continue;
      const std::size_t o = *open;
      const auto close = closing(t_, o);
      if (!close) continue;
      const std::optional<std::size_t> index = position(o, i);
      if (!index) continue;
      // function NAME(..., name, ...)
      if (is(t_, o, "(") && o >= 2 && is(t_, o - 2, "function") &&
          t_[o - 1].kind == Token::Kind::Ident) {
        // For `function send(log, command)` the index is 1, so the second argument of each call of
        // send is read next.
        return calls(t_[o - 1].text, *index, depth);
      }
      // const NAME = (..., name, ...) =>
      if (is(t_, o, "(") && is(t_, *close + 1, "=>") && o >= 2 && is(t_, o - 1, "=") &&
          t_[o - 2].kind == Token::Kind::Ident) {
        return calls(t_[o - 2].text, *index, depth);
      }
      // for (const [..., name, ...] of [[...], ...])
      if (is(t_, o, "[") && o >= 3 && is(t_, o - 2, "(") && is(t_, o - 3, "for") &&
          is(t_, *close + 1, "of") && is(t_, *close + 2, "[")) {
        // With `[id, command]` over `[["a", "view"], ["b", "news"]]` the index is 1, which yields
        // view and news. No function is crossed, so the depth stays the same.
        for (const auto& [from, to] : items(t_, *close + 2)) {
          if (!is(t_, from, "[")) return fail(from, "a loop over something other than lists");
          TRY_VOID(argument(from, *index, depth));
        }
        return {};
      }
      // Stops here, since a function without a name has no calls to look up, and searching further
      // out could find another variable of the same name.
      if (is(t_, o, "(") && is(t_, *close + 1, "=>")) {
        return fail(i, "the command is a parameter of a function without a name");
      }
    }
    return fail(use, "cannot tell where `" + name + "` gets its command");
  }

  // Where `name` stands among the items of the bracket at `open`, when it is
  // one of them on its own.
  std::optional<std::size_t> position(std::size_t open, std::size_t name) const {
    // An item longer than the name itself, such as `name.length` or a parameter with a default,
    // does not match.
    const auto list = items(t_, open);
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (list[k].first == name && list[k].second == name) return k;
    }
    return std::nullopt;
  }

  base::Result<void, std::string> calls(const std::string& function, std::size_t index, int depth) {
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      if (t_[i].kind != Token::Kind::Ident || t_[i].text != function || !is(t_, i + 1, "("))
        continue;
      // Passes over the declaration, whose parameters are not arguments, and methods of other
      // objects that share the name.
      if (i > 0 && (is(t_, i - 1, "function") || is(t_, i - 1, "."))) continue;
      TRY_VOID(argument(i + 1, index, depth + 1));
    }
    return {};
  }

  base::Unexpected<std::string> fail(std::size_t at, std::string_view what) const {
    const int line = at < t_.size() ? t_[at].line : 0;
    return base::fail("main.js:" + std::to_string(line) + ": " + std::string(what));
  }

  const Tokens& t_;
  std::set<std::string> found_;
};

}  // namespace

base::Result<std::map<std::string, PageRecord>, std::string> page_records(std::string_view script) {
  const Lexed lexed = TRY(lex(script));
  std::map<std::string, PageRecord> out;
  for (const DocComment& doc : lexed.docs) {
    const std::string text = comment_text(doc.text);
    // Only the first tag in a comment is looked at, so each typedef needs a doc comment of its
    // own.
    const std::size_t tag = text.find("@typedef");
    if (tag == std::string::npos) continue;
    const std::string where = "main.js:" + std::to_string(doc.line);
    const std::size_t open = text.find('{', tag);
    if (open == std::string::npos) return base::fail(where + ": a typedef without a type");
    // Counts braces because a record's type has its own pair inside the tag's: in `{{a: string}}
    // View` the depth goes 1, 2, 1, 0, and the name follows the last brace.
    int depth = 0;
    std::size_t close = open;
    for (; close < text.size(); ++close) {
      if (text[close] == '{') ++depth;
      if (text[close] == '}' && --depth == 0) break;
    }
    if (close >= text.size()) return base::fail(where + ": a typedef's type never ends");
    std::size_t name_at = text.find_first_not_of(" \t\n", close + 1);
    std::size_t name_end = name_at;
    while (name_end < text.size() && ident_char(text[name_end])) ++name_end;
    if (name_at == std::string::npos || name_end == name_at) {
      return base::fail(where + ": a typedef without a name");
    }
    PageRecord record;
    record.name = text.substr(name_at, name_end - name_at);
    record.line = doc.line;
    // Leaves out the tag's outer braces, so the reader starts at the record's own `{`.
    TypeReader reader(std::string_view(text).substr(open + 1, close - open - 1),
                      where + " (typedef " + record.name + ")");
    record.members = TRY(reader.record());
    if (out.contains(record.name))
      return base::fail(where + ": " + record.name + " declared twice");
    out.emplace(record.name, std::move(record));
  }
  // A second pass, so that a typedef may name one declared after it.
  for (const auto& [name, record] : out) {
    for (const PageMember& member : record.members) {
      TRY_VOID(check_arms(record, member.type, out, member.name));
    }
  }
  return out;
}

base::Result<std::set<std::string>, std::string> page_commands(std::string_view script) {
  const Lexed lexed = TRY(lex(script));
  // The finder refers to the tokens, which `lexed` keeps alive until run() has returned.
  return CommandFinder(lexed.tokens).run();
}

std::string type_text(const PageType& type) {
  std::string out;
  for (const PageArm& arm : type.arms) {
    if (!out.empty()) out += " | ";
    switch (arm.kind) {
      case PageArm::Kind::String:
        out += "string";
        break;
      case PageArm::Kind::Boolean:
        out += "boolean";
        break;
      case PageArm::Kind::Number:
        out += "number";
        break;
      case PageArm::Kind::Null:
        out += "null";
        break;
      case PageArm::Kind::Record:
        out += arm.record;
        break;
      case PageArm::Kind::List: {
        const std::string inner = type_text(*arm.element);
        // Without the brackets, a list of `string | null` would read as a string or a list of
        // nulls.
        out += arm.element->arms.size() > 1 ? "(" + inner + ")[]" : inner + "[]";
        break;
      }
    }
  }
  return out;
}

}  // namespace launcher::testing
