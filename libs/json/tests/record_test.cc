// Declared records: the strict reading of signed documents, the lenient
// readings of the settings file and of answers, and writing them back.

#include "json/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace shapes {

// Tests how declared records turn JSON text into structs and back. Each struct has a json_record
// overload that binds key names to members; json::read fills the struct through such a record or
// returns an error whose text and column the tests compare. Manifest and FileEntry are read
// strictly, while Head and Settings skip unknown keys, and Settings also fills absent keys from
// its defaults. Many strict tests take the one-line kManifest, alter one spot with replace and
// pass the result to error_of, so the expected columns follow from byte offsets.
struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const FileEntry&) const = default;
};

// The json::For tag selects the overload by type, and since FileEntry is its template argument,
// argument-dependent lookup also searches this namespace. The order of the field calls shows in
// error lists, in the array form and in written text, so changing it changes behaviour.
inline const json::Record<FileEntry>& json_record(json::For<FileEntry>) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const auto record = json::Record<FileEntry>("FileEntry")
                                 .field("path", &FileEntry::path)
                                 .field("size", &FileEntry::size)
                                 .field("sha256", &FileEntry::sha256);
  return record;
}

// channel and notes_url are optional and read as empty when the key is absent or the value is
// null. The other fields are declared without a Missing choice, and leaving one out, as a test
// does with product, refuses the whole text.
struct Manifest {
  std::uint32_t schema = 0;
  std::string product;
  std::optional<std::string> channel;
  std::uint64_t build = 0;
  std::string version;
  std::string commit;
  std::string config;
  std::string issued_at;
  std::string expires_at;
  std::string min_launcher;
  std::string exe;
  std::vector<std::string> args;
  std::optional<std::string> notes_url;
  std::string blob_base;
  std::uint64_t total_size = 0;
  // Elements are read through the FileEntry record, so an unknown key inside one lists the three
  // fields of FileEntry and not the sixteen of Manifest.
  std::vector<FileEntry> files;
  bool operator==(const Manifest&) const = default;
};

// The array form needs exactly these sixteen elements in this order, and the unknown-field message
// lists them the same way. Adding, removing or moving a field therefore changes expected texts in
// the tests below.
inline const json::Record<Manifest>& json_record(json::For<Manifest>) {
  static const auto record = json::Record<Manifest>("Manifest")
                                 .field("schema", &Manifest::schema)
                                 .field("product", &Manifest::product)
                                 .field("channel", &Manifest::channel)
                                 .field("build", &Manifest::build)
                                 .field("version", &Manifest::version)
                                 .field("commit", &Manifest::commit)
                                 .field("config", &Manifest::config)
                                 .field("issued_at", &Manifest::issued_at)
                                 .field("expires_at", &Manifest::expires_at)
                                 .field("min_launcher", &Manifest::min_launcher)
                                 .field("exe", &Manifest::exe)
                                 .field("args", &Manifest::args)
                                 .field("notes_url", &Manifest::notes_url)
                                 .field("blob_base", &Manifest::blob_base)
                                 .field("total_size", &Manifest::total_size)
                                 .field("files", &Manifest::files);
  return record;
}

// The two fields read before anything else, whatever else the text holds.
struct Head {
  std::uint32_t schema = 0;
  std::string min_launcher;
};

// Skip lets the two fields be read from a document whose other fields are not known here. It does
// not loosen the checks on the two themselves: a wrong type or a repeated key is still refused.
inline const json::Record<Head>& json_record(json::For<Head>) {
  static const auto record = json::Record<Head>("Head", json::Unknown::Skip)
                                 .field("schema", &Head::schema)
                                 .field("min_launcher", &Head::min_launcher);
  return record;
}

// A settings file: every key may be missing, unknown keys are dropped.
struct Settings {
  // The member initializers double as the defaults for absent keys: reading {} gives a value equal
  // to Settings{}.
  std::string channel = "pre-alpha";
  std::optional<std::string> install_dir;
  std::uint64_t bandwidth_limit = 0;
  bool close_on_play = false;
  std::string launcher_feed = "stable";
  bool operator==(const Settings&) const = default;
};

// Two choices combine here: Skip drops keys the record does not know, and UseDefault leaves an
// absent known key at its initializer. Neither relaxes the check of a value that is present, so a
// null channel or a negative bandwidth_limit still refuses the whole text.
inline const json::Record<Settings>& json_record(json::For<Settings>) {
  using M = json::Missing;
  static const auto record =
      json::Record<Settings>("LauncherSettings", json::Unknown::Skip)
          .field("channel", &Settings::channel, M::UseDefault)
          .field("install_dir", &Settings::install_dir, M::UseDefault)
          .field("bandwidth_limit", &Settings::bandwidth_limit, M::UseDefault)
          .field("close_on_play", &Settings::close_on_play, M::UseDefault)
          .field("launcher_feed", &Settings::launcher_feed, M::UseDefault);
  return record;
}

}  // namespace shapes

namespace {

using shapes::FileEntry;
using shapes::Head;
using shapes::Manifest;
using shapes::Settings;

// The keys stand in alphabetical order, unlike the declared path, size, sha256, so reading this
// also shows that an object need not follow the declaration order.
const std::string kEntry =
    "{\"path\":\"Game.exe\",\"sha256\":"
    "\"0000000000000000000000000000000000000000000000000000000000000000\",\"size\":42}";

const std::string kManifest =
    "{\"args\":[\"-log\"],\"blob_base\":\"https://dl.example/blobs/\",\"build\":1234,"
    "\"channel\":\"test\",\"commit\":\"abc123\",\"config\":\"Shipping\",\"exe\":\"Game.exe\","
    "\"expires_at\":\"2027-01-01T00:00:00Z\",\"files\":[" +
    kEntry +
    "],\"issued_at\":\"2026-01-01T00:00:00Z\",\"min_launcher\":\"0.1.0\",\"notes_url\":null,"
    "\"product\":\"quennith-client\",\"schema\":1,\"total_size\":42,\"version\":\"1.2.3\"}";

// Changes the first occurrence of from in its own copy of the text. A pattern that is not found
// fails the test, but the unaltered text is still returned and the test goes on.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Success becomes the word "accepted", so one string comparison covers both outcomes, and a text
// that is wrongly accepted shows up as a readable mismatch.
std::string error_of(const std::string& text) {
  auto m = json::read<Manifest>(text);
  return m ? "accepted" : m.error().text();
}

// Columns count bytes from 1, so the last byte of a one-line text has the column text.size(). The
// result is wrong for text that holds a line feed.
std::string at_end(const std::string& text) {
  return " at line 1 column " + std::to_string(text.size());
}

TEST(StrictRecord, ACanonicalManifestReadsIntoItsFields) {
  auto m = json::read<Manifest>(kManifest);
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->schema, 1u);
  EXPECT_EQ(m->product, "quennith-client");
  EXPECT_EQ(m->channel, "test");
  EXPECT_EQ(m->build, 1234u);
  EXPECT_EQ(m->args, std::vector<std::string>{"-log"});
  EXPECT_FALSE(m->notes_url.has_value());
  ASSERT_EQ(m->files.size(), 1u);
  // The defaulted operator== compares the members, so this one check covers path, size and sha256.
  EXPECT_EQ(m->files[0], (FileEntry{"Game.exe", 42, std::string(64, '0')}));
}

// An unknown key is placed at its closing quote, before its value is looked at. In {"note":1 the
// brace is column 1 and the six bytes of the key end at column 7.
TEST(StrictRecord, AnUnknownKeyNamesEveryField) {
  std::string text = replace(kManifest, "{\"args\"", "{\"note\":1,\"args\"");
  EXPECT_EQ(error_of(text),
            "unknown field `note`, expected one of `schema`, `product`, `channel`, `build`, "
            "`version`, `commit`, `config`, `issued_at`, `expires_at`, `min_launcher`, `exe`, "
            "`args`, `notes_url`, `blob_base`, `total_size`, `files` at line 1 column 7");
  // White space after the key is read before the error is placed.
  EXPECT_EQ(json::read<FileEntry>("{\"mode\" :1}").error().text(),
            "unknown field `mode`, expected one of `path`, `size`, `sha256` at line 1 column 8");
}

TEST(StrictRecord, AnUnknownKeyInsideAFileEntry) {
  std::string text = replace(kManifest, "{\"path\"", "{\"mode\":1,\"path\"");
  // find gives the 0-based offset of the opening quote, and adding the six bytes of the quoted key
  // gives the 1-based column of the closing quote.
  std::size_t key_end = text.find("\"mode\"") + 6;
  EXPECT_EQ(error_of(text),
            "unknown field `mode`, expected one of `path`, `size`, `sha256` at line 1 column " +
                std::to_string(key_end));
}

// The repeated key alone is the fault, even when both values agree as they do here.
TEST(StrictRecord, ARepeatedKeyIsRefusedAfterTheKey) {
  std::string text = replace(kManifest, "\"build\":1234,", "\"build\":1234,\"build\":1234,");
  // The inner find locates the first key, and starting one byte later makes the outer find land on
  // the second. Its quoted form is 7 bytes long, hence second + 7 below.
  std::size_t second = text.find("\"build\"", text.find("\"build\"") + 1);
  EXPECT_EQ(error_of(text),
            "duplicate field `build` at line 1 column " + std::to_string(second + 7));
  // Also when the first value was null.
  text = replace(kManifest, "\"notes_url\":null,", "\"notes_url\":null,\"notes_url\":null,");
  // The first 28 characters end with the space after the field name, so the position is left out
  // of this comparison.
  EXPECT_EQ(error_of(text).substr(0, 28), "duplicate field `notes_url` ");
}

// Absence can be told only once the object closes, so the error sits on the closing brace. product
// and files are both missing, and product wins because it is declared second and files last. In
// the shorter case size is named ahead of sha256, at the brace in column 12.
TEST(StrictRecord, TheFirstMissingFieldInDeclarationOrderIsReported) {
  std::string text = replace(kManifest, "\"product\":\"quennith-client\",", "");
  text = replace(text, "\"files\":[" + kEntry + "],", "");
  EXPECT_EQ(error_of(text), "missing field `product`" + at_end(text));
  EXPECT_EQ(json::read<FileEntry>("{\"path\":\"a\"}").error().text(),
            "missing field `size` at line 1 column 12");
}

TEST(StrictRecord, AnAbsentOptionalFieldReadsAsNone) {
  std::string text = replace(kManifest, "\"channel\":\"test\",", "");
  auto m = json::read<Manifest>(text);
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_FALSE(m->channel.has_value());
}

// The message separates two faults. "Invalid value" means an integer that does not fit, such as
// 4294967296, one above the largest u32. "Invalid type" means another kind of value, and that
// includes numbers held as floating point: 1.0, 1e0, -0 and 18446744073709551616, which is one
// above the largest u64.
TEST(StrictRecord, ValuesOfTheWrongKindOrRange) {
  struct Wrong {
    std::string from, to, error;
  };
  const Wrong cases[] = {
      {"\"schema\":1", "\"schema\":4294967296",
       "invalid value: integer `4294967296`, expected u32"},
      {"\"schema\":1", "\"schema\":1.0", "invalid type: floating point `1.0`, expected u32"},
      // A spacing mark that extends the character before it is escaped like
      // any combining mark.
      {"\"schema\":1", "\"schema\":\"\\u302e\"",
       "invalid type: string \"\\u{302e}\", expected u32"},
      {"\"schema\":1", "\"schema\":1e0", "invalid type: floating point `1.0`, expected u32"},
      {"\"build\":1234", "\"build\":-1", "invalid value: integer `-1`, expected u64"},
      {"\"build\":1234", "\"build\":-0", "invalid type: floating point `-0.0`, expected u64"},
      {"\"build\":1234", "\"build\":18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"\"build\":1234", "\"build\":\"1234\"", "invalid type: string \"1234\", expected u64"},
      {"\"build\":1234", "\"build\":null", "invalid type: null, expected u64"},
      {"\"build\":1234", "\"build\":true", "invalid type: boolean `true`, expected u64"},
      {"\"product\":\"quennith-client\"", "\"product\":null",
       "invalid type: null, expected a string"},
      {"\"build\":1234", "\"build\":\"a\\\"\\tb\\u0001\"",
       "invalid type: string \"a\\\"\\tb\\u{1}\", expected u64"},
      {"\"args\":[\"-log\"]", "\"args\":[5]", "invalid type: integer `5`, expected a string"},
      {"\"channel\":\"test\"", "\"channel\":1e20",
       "invalid type: floating point `1e20`, expected a string"},
  };
  for (const Wrong& c : cases) {
    std::string text = replace(kManifest, c.from, c.to);
    // A scalar of the wrong kind is reported at its last byte. The 0-based start of the
    // replacement plus its length is the 1-based column of that byte.
    std::size_t end = text.find(c.to) + c.to.size();
    if (c.to == "\"args\":[5]") end -= 1;  // the element, not the array, ends there
    EXPECT_EQ(error_of(text), c.error + " at line 1 column " + std::to_string(end)) << c.to;
  }
}

// Unlike a scalar, a wrong container is refused on its opening bracket without being read. The
// column is that of the byte before the bracket, here the colon: "files": is 8 bytes long and
// "product": is 10.
TEST(StrictRecord, AContainerWhereAnotherValueIsWantedIsPlacedBeforeIt) {
  std::string text = replace(kManifest, "\"files\":[" + kEntry + "]", "\"files\":{}");
  std::size_t colon = text.find("\"files\":") + 8;
  EXPECT_EQ(error_of(text),
            "invalid type: map, expected a sequence at line 1 column " + std::to_string(colon));
  text = replace(kManifest, "\"product\":\"quennith-client\"", "\"product\":[]");
  colon = text.find("\"product\":") + 10;
  EXPECT_EQ(error_of(text),
            "invalid type: sequence, expected a string at line 1 column " + std::to_string(colon));
}

// In the array form position alone decides the field, so null has to stand in for an empty
// optional, as it does for channel and notes_url. The nested file entry uses the array form too.
TEST(StrictRecord, TheArrayFormReadsInDeclarationOrder) {
  const std::string values =
      "1,\"quennith-client\",null,7,\"1.0.0\",\"c\",\"Test\",\"2026-01-01T00:00:00Z\","
      "\"2027-01-01T00:00:00Z\",\"0.1.0\",\"a.exe\",[],null,\"https://x/\",3,"
      "[[\"a.exe\",3,\"" +
      std::string(64, 'f') + "\"]]";
  auto m = json::read<Manifest>("[" + values + "]");
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->build, 7u);
  EXPECT_EQ(m->files.at(0).size, 3u);

  // Cuts the text at the comma before the nested files array, leaving fifteen elements. The
  // shortage is noticed at the closing bracket, which is the last byte.
  std::string fifteen = "[" + values.substr(0, values.rfind(",[[")) + "]";
  EXPECT_EQ(error_of(fifteen),
            "invalid length 15, expected struct Manifest with 16 elements" + at_end(fifteen));
  // A surplus element is reported at its first byte and not at the comma: the final 1 is followed
  // by one bracket, so its column is size - 1.
  std::string seventeen = "[" + values + ",1]";
  EXPECT_EQ(error_of(seventeen),
            "trailing characters at line 1 column " + std::to_string(seventeen.size() - 1));
  EXPECT_EQ(json::read<FileEntry>("[\"a\",1]").error().text(),
            "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 7");
}

// The wrong kind at the top names the struct and not a field. A byte order mark is not white space
// in JSON, so it fails at column 1, while a line feed after the document is allowed.
TEST(StrictRecord, OtherValuesAtTheTop) {
  EXPECT_EQ(error_of("5"),
            "invalid type: integer `5`, expected struct Manifest at line 1 column 1");
  EXPECT_EQ(error_of("\"m\""),
            "invalid type: string \"m\", expected struct Manifest at line 1 column 3");
  EXPECT_EQ(error_of("null"), "invalid type: null, expected struct Manifest at line 1 column 4");
  EXPECT_EQ(error_of("\xEF\xBB\xBF" + kManifest), "expected value at line 1 column 1");
  EXPECT_EQ(error_of(kManifest + "x"), "trailing characters" + at_end(kManifest + "x"));
  EXPECT_EQ(error_of(kManifest + "\n"), "accepted");
}

// Passing a record explicitly overrides the one from json_record, which would accept an array. The
// bracket is the first byte, so a position just before it is column 0.
TEST(StrictRecord, TheArrayFormCanBeRefused) {
  static const auto record = json::Record<FileEntry>("FileEntry")
                                 .field("path", &FileEntry::path)
                                 .field("size", &FileEntry::size)
                                 .field("sha256", &FileEntry::sha256)
                                 .array_form(false);
  auto e = json::read<FileEntry>("[\"a\",1,\"b\"]", record);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().text(),
            "invalid type: sequence, expected struct FileEntry at line 1 column 0");
}

TEST(StrictRecord, NestingCountsTheRecordAsTheFirstLevel) {
  // This local struct has no json_record overload, so its record is handed to json::read directly.
  struct Holder {
    json::Value tree;
  };
  static const auto record = json::Record<Holder>("Holder").field("tree", &Holder::tree);
  // The record is the first level, so 126 arrays in its field reach 127.
  std::string ok = "{\"tree\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(json::read<Holder>(ok, record).has_value());
  // One array more than the limit allows. The prefix {"tree": is 8 bytes long, and the 127th
  // bracket, which opens level 128, is at column 8 + 127 = 135.
  std::string deep = "{\"tree\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(json::read<Holder>(deep, record).error().text(),
            "recursion limit exceeded at line 1 column " + std::to_string(8 + 127));
}

// Skipped values are checked for grammar but not converted, so 1e999 passes here although it is
// out of range as a double. The 300 nested arrays likewise pass, well beyond the 127 levels a tree
// may have.
TEST(LenientRecord, TheHeadSkipsEverythingElse) {
  // Both wanted fields have been read by the time the brackets appear where a key must stand, and
  // the text is refused all the same: the reader does not stop early.
  std::string text =
      "{\"x\":[1,{\"y\":[[[]]]},\"\\u00e9\"],\"schema\":2,\"z\":1e999,\"min_launcher\":\"0.2.0\","
      "\"w\":{\"schema\":\"no\"}," +
      std::string(300, '[') + "";
  // Unclosed garbage is still a fault of the text.
  EXPECT_FALSE(json::read<Head>(text).has_value());
  text =
      "{\"x\":[1,{\"y\":[[[]]]},\"\\u00e9\"],\"schema\":2,\"z\":1e999,\"min_launcher\":\"0.2.0\","
      "\"deep\":" +
      std::string(300, '[') + std::string(300, ']') + "}";
  auto h = json::read<Head>(text);
  ASSERT_TRUE(h.has_value()) << h.error().text();
  EXPECT_EQ(h->schema, 2u);
  EXPECT_EQ(h->min_launcher, "0.2.0");
  // Skipping covers unknown keys only. A wrong type, text after the document and a repeated known
  // key are still refused.
  EXPECT_FALSE(json::read<Head>("{\"schema\":1,\"min_launcher\":2}").has_value());
  EXPECT_FALSE(json::read<Head>("{\"schema\":1,\"min_launcher\":\"1\"} {}").has_value());
  EXPECT_FALSE(json::read<Head>("{\"schema\":1,\"schema\":1,\"min_launcher\":\"1\"}").has_value());
  ASSERT_TRUE(json::read<Head>("[1,\"0.1.0\"]").has_value());
  // Unknown::Skip does not extend to the array form, where a third element is refused.
  EXPECT_FALSE(json::read<Head>("[1,\"0.1.0\",3]").has_value());
}

// Skipping and json::Raw both take 10000 levels, because neither builds a tree. The limit is met
// only when the kept text is later read as a json::Value.
TEST(LenientRecord, ADeeplyNestedSkippedValueCostsNoStack) {
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  auto s = json::read<Settings>("{\"x\":" + deep + ",\"channel\":\"dev\"}");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->channel, "dev");
  auto raw = json::read<json::Raw>(deep);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->text.size(), deep.size());
  // Read as a tree, the same text meets the limit.
  EXPECT_EQ(json::read<json::Value>(raw->text).error().message, "recursion limit exceeded");
}

// The skipping reader words some faults differently from the tree parse: [1,] gives "expected
// value" here and "trailing comma" there. The columns are those of the offending byte, for example
// the second digit of 01 at column 7.
TEST(LenientRecord, SkippedValuesAreStillCheckedForTheirGrammar) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"{\"x\":[1,]}", "expected value at line 1 column 9"},
      {"{\"x\":{\"a\":1,}}", "key must be a string at line 1 column 13"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"x\":tru}", "expected ident at line 1 column 9"},
  };
  for (const Case& c : cases) {
    auto s = json::read<Settings>(c.text);
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error().text(), c.error) << c.text;
  }
}

// A partial object changes just the fields it names. The unknown key extra, with a nested value,
// leaves no trace.
TEST(LenientRecord, MissingKeysTakeTheirDefaults) {
  auto s = json::read<Settings>("{}");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, Settings{});
  s = json::read<Settings>(
      "{\"launcher_feed\":\"test\",\"extra\":{\"a\":[null]},\"channel\":\"dev\"}");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->channel, "dev");
  EXPECT_EQ(s->launcher_feed, "test");
  EXPECT_EQ(s->install_dir, std::nullopt);
}

// Fields past the end of the array keep their defaults, so two elements are enough. A sixth has no
// field to go to and is refused at its first byte, column 28.
TEST(LenientRecord, TheArrayFormTakesDefaultsAtTheEndAndRefusesMore) {
  auto s = json::read<Settings>("[\"dev\",\"C:\\\\Games\"]");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->channel, "dev");
  EXPECT_EQ(s->install_dir, "C:\\Games");
  EXPECT_EQ(s->launcher_feed, "stable");
  auto more = json::read<Settings>("[\"dev\",null,0,false,\"test\",1]");
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error().text(), "trailing characters at line 1 column 28");
}

// There is no partial result: one bad value loses the good ones as well. A null channel is refused
// because UseDefault answers for absent keys, not for null. Repeated keys, empty text, a byte
// order mark, a second document and invalid UTF-8 are refused too.
TEST(LenientRecord, FaultsThatMakeTheWholeFileUnusable) {
  const char* cases[] = {
      "{\"bandwidth_limit\":-1}",
      "{\"bandwidth_limit\":1.5}",
      "{\"bandwidth_limit\":\"5\"}",
      "{\"close_on_play\":\"true\"}",
      "{\"channel\":null}",
      "{\"channel\":\"a\",\"channel\":\"b\"}",
      "",
      "\xEF\xBB\xBF{}",
      "{} {}",
      "{\"channel\":\"\xFF\"}",
  };
  for (const char* text : cases) EXPECT_FALSE(json::read<Settings>(text).has_value()) << text;
}

// Integers are first read at 64 bits and then checked against the target. 9223372036854775808
// still fits an unsigned 64-bit integer, so for i64 it is an "invalid value". -9223372036854775809
// fits neither 64-bit type, becomes floating point and is an "invalid type".
TEST(Widths, IntegersAreCheckedAgainstTheirType) {
  EXPECT_EQ(json::read<std::uint8_t>("255").value(), 255);
  EXPECT_EQ(json::read<std::uint8_t>("256").error().text(),
            "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(json::read<std::uint16_t>("65536").error().message,
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(json::read<std::int8_t>("-129").error().message,
            "invalid value: integer `-129`, expected i8");
  EXPECT_EQ(json::read<std::int64_t>("-9223372036854775808").value(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json::read<std::int64_t>("9223372036854775808").error().message,
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(json::read<std::int64_t>("-9223372036854775809").error().message,
            "invalid type: floating point `-9.223372036854776e18`, expected i64");
  EXPECT_EQ(json::read<std::uint64_t>("18446744073709551615").value(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(json::read<std::int32_t>(" -5 ").value(), -5);
  // The reverse direction is allowed: a double accepts an integer.
  EXPECT_EQ(json::read<double>("-5").value(), -5.0);
  EXPECT_EQ(json::read<double>("1.5e-6").value(), 1.5e-6);
  EXPECT_EQ(json::read<bool>("1").error().message, "invalid type: integer `1`, expected a boolean");
  // Strings are quoted with escapes for what a reader of the log would not see.
  EXPECT_EQ(json::read<std::uint64_t>("\"e\\u0301\\u00e9\\n\"").error().message,
            "invalid type: string \"e\\u{301}\xC3\xA9\\n\", expected u64");
}

// A map keeps the last value of a repeated key, so b is 3, whereas a record refuses the repeat.
TEST(Containers, MapsOptionalsAndRawValues) {
  using Map = std::map<std::string, std::string>;
  auto m = json::read<Map>("{\"b\":\"2\",\"a\":\"1\",\"b\":\"3\"}");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->at("b"), "3");
  EXPECT_EQ(json::read<Map>("{\"a\":1}").error().text(),
            "invalid type: integer `1`, expected a string at line 1 column 6");
  EXPECT_EQ(json::read<Map>("[]").error().text(),
            "invalid type: sequence, expected a map at line 1 column 0");

  // Raw keeps the bytes of a value from its first to its last, with inner spaces and the final
  // zero of 3.50, but without the white space around it. Writing copies those bytes back, so only
  // the separators between elements are new.
  auto raw = json::read<std::vector<json::Raw>>("[ {\"a\" : [1, 2]} , \"x\" ,3.50]");
  ASSERT_TRUE(raw.has_value()) << raw.error().text();
  ASSERT_EQ(raw->size(), 3u);
  EXPECT_EQ((*raw)[0].text, "{\"a\" : [1, 2]}");
  EXPECT_EQ((*raw)[1].text, "\"x\"");
  EXPECT_EQ((*raw)[2].text, "3.50");
  EXPECT_EQ(json::write(*raw), "[{\"a\" : [1, 2]},\"x\",3.50]");
  // Raw text is still checked down to its escapes: a high surrogate needs a second half.
  EXPECT_FALSE(json::read<json::Raw>("\"\\uD800\"").has_value());
}

// kManifest lists its keys alphabetically, so the leading schema, product and channel show that
// the order comes from the record. An empty optional is written as null, not left out, and the
// text reads back to an equal Manifest.
TEST(Writing, RecordsComeOutInDeclarationOrderWithNulls) {
  Manifest m = json::read<Manifest>(kManifest).value();
  std::string text = json::write(m);
  EXPECT_EQ(text.substr(0, 49), "{\"schema\":1,\"product\":\"quennith-client\",\"channel\"");
  EXPECT_NE(text.find("\"notes_url\":null"), std::string::npos);
  auto again = json::read<Manifest>(text);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, m);
}

// The fields not set here are written too, with their defaults, so the file shows every setting.
TEST(Writing, ASettingsRecordPretty) {
  Settings s;
  s.install_dir = "C:\\Games\\Quennith";
  EXPECT_EQ(json::write(s, json::Style::Pretty),
            "{\n"
            "  \"channel\": \"pre-alpha\",\n"
            "  \"install_dir\": \"C:\\\\Games\\\\Quennith\",\n"
            "  \"bandwidth_limit\": 0,\n"
            "  \"close_on_play\": false,\n"
            "  \"launcher_feed\": \"stable\"\n"
            "}");
}

}  // namespace
