/*
 * Checks which file a request path leads to, which policy goes with it and how escapes are
 * decoded, first on a small made-up table and then on the page embedded by the build. The table's
 * files are compressed here, and each body names its own key, so a test can tell which file was
 * really served. The last test runs the embedding tool on a temporary page folder and looks for
 * freshly computed digests in the source it writes.
 */
#include "shell/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "embedded/launcher_page.h"
#include "shell/context.h"
#include "testsupport/temp_folder.h"

namespace shell {
namespace {

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  // The encoder has replaced the capacity in size with the length it wrote. The rest must go,
  // because bytes after the end of a stream make the file count as damaged.
  out.resize(size);
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // A digest of 32 bytes becomes 44 base64 characters, and EVP_EncodeBlock also writes a closing
  // NUL, so 45 bytes are used; n leaves the NUL out.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(n)) + "'";
}

constexpr const char* kPolicy = "default-src 'self'; script-src 'self'; connect-src 'none'";

EmbeddedAssets table() {
  EmbeddedAssets assets;
  for (const char* key : {"/index.html", "/main.js", "/style.css", "/sub/index.html", "/about.html",
                          "/dir/x.css", "/caf\xC3\xA9.css"}) {
    assets.files.push_back({key, compress(std::string("contents of ") + key)});
  }
  // These sources go with every HTML file, while inline_hashes adds some for one file only:
  // /index.html has an entry with none, /about.html has one of its own.
  assets.script_hashes = {"'sha256-AAAA'"};
  assets.inline_hashes["/index.html"] = {};
  assets.inline_hashes["/about.html"] = {"'sha256-BBBB'"};
  return assets;
}

struct PathCase {
  const char* request;
  const char* key;
};

class ServeTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ServeTest, FindsTheFileInFallbackOrder) {
  auto served = serve_asset(table(), kPolicy, GetParam().request);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->key, GetParam().key);
  EXPECT_EQ(served->bytes, std::string("contents of ") + GetParam().key);
}

// The cases walk the order of the search: the path itself, then with .html added (/about), then
// its index.html (/sub), and at last the index of the root. A trailing slash is dropped, and
// escapes are decoded before the search, so %6D is an m and %5C a backslash, which then counts as
// a slash. A doubled leading slash or a capital letter finds no file and ends at the root index.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeTest,
    ::testing::Values(PathCase{"", "/index.html"}, PathCase{"/", "/index.html"},
                      PathCase{"/index", "/index.html"}, PathCase{"/index.html", "/index.html"},
                      PathCase{"/index.html/", "/index.html"}, PathCase{"/main.js", "/main.js"},
                      PathCase{"/%6Dain.js", "/main.js"}, PathCase{"/about", "/about.html"},
                      PathCase{"/sub", "/sub/index.html"}, PathCase{"/sub/", "/sub/index.html"},
                      PathCase{"/dir%5Cx.css", "/dir/x.css"},
                      PathCase{"/caf%C3%A9.css", "/caf\xC3\xA9.css"},
                      PathCase{"/nothing.png", "/index.html"}, PathCase{"//main.js", "/index.html"},
                      PathCase{"/Main.js", "/index.html"}));

TEST(ServeAsset, PolicyGoesOnlyWithHtmlAndCarriesTheScriptSources) {
  auto index = serve_asset(table(), kPolicy, "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  EXPECT_EQ(index->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-AAAA'; connect-src 'none'");

  // The shared source comes first and the file's own after it, both inside script-src, so the
  // directives that follow keep their place.
  auto about = serve_asset(table(), kPolicy, "/about");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; connect-src "
            "'none'");

  for (const char* path : {"/main.js", "/style.css"}) {
    auto served = serve_asset(table(), kPolicy, path);
    ASSERT_TRUE(served);
    EXPECT_FALSE(served->content_security_policy) << path;
  }
  EXPECT_EQ(serve_asset(table(), kPolicy, "/main.js")->mime_type, "text/javascript");
  EXPECT_EQ(serve_asset(table(), kPolicy, "/style.css")->mime_type, "text/css");
}

TEST(ServeAsset, WithoutAnIndexAnUnknownPathIsNotFound) {
  EmbeddedAssets assets;
  // With no /index.html in the table, the last step of the search has nothing to fall back on. The
  // error names the path without its leading slash, and "/" is reported as index.html.
  assets.files.push_back({"/main.js", compress("x")});
  auto served = serve_asset(assets, kPolicy, "/nope");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: nope");
  EXPECT_EQ(serve_asset(assets, kPolicy, "/").error(), "asset not found: index.html");
}

TEST(ServeAsset, ADamagedStreamCountsAsAbsent) {
  EmbeddedAssets assets = table();
  for (auto& file : assets.files) {
    if (file.key == "/main.js") file.data = "not brotli at all";
    if (file.key == "/about.html") file.data.resize(file.data.size() / 2);
  }
  // An exact match for /about comes before /about.html, so the request below has to pass over two
  // damaged files, not one.
  assets.files.push_back({"/about", "\xff\xff\xff"});
  EXPECT_EQ(serve_asset(assets, kPolicy, "/main.js")->key, "/index.html");
  // "/about" is damaged and "/about.html" cut short: the order ends at the index.
  EXPECT_EQ(serve_asset(assets, kPolicy, "/about")->key, "/index.html");

  // The stream itself is still whole here; the extra bytes alone make it count as damaged. The
  // index is the last choice, so the request fails.
  for (auto& file : assets.files) {
    if (file.key == "/index.html") file.data += "trailing";
  }
  EXPECT_EQ(serve_asset(assets, kPolicy, "/").error(), "asset not found: index.html");
}

TEST(PercentDecode, DecodesUtf8AndReplacesWhatIsNot) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Malformed escapes stay as they are, while decoded bytes that are not UTF-8 become U+FFFD. A
  // sequence cut short (E2 82) gives a single mark, but each byte of an encoded surrogate (ED A0
  // 80) or of an overlong form (C0 AF) gives its own.
  for (const auto& c :
       {Case{"abc", "abc"}, Case{"%41%62", "Ab"}, Case{"%zz", "%zz"}, Case{"abc%", "abc%"},
        Case{"a%4", "a%4"}, Case{"%C3%A9", "\xC3\xA9"}, Case{"%FF", "\xEF\xBF\xBD"},
        Case{"%E2%82", "\xEF\xBF\xBD"}, Case{"%E2%82x", "\xEF\xBF\xBDx"},
        Case{"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        Case{"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, Case{"%2F", "/"}}) {
    EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
  }
}

TEST(PolicyWithScriptSources, AddsToScriptSrcInPlace) {
  EXPECT_EQ(policy_with_script_sources(launcher_content_security_policy(), {"'sha256-X'"}),
            "default-src 'self'; script-src 'self' 'sha256-X'; style-src 'self'; img-src "
            "'self'; font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
  // Without a script-src the new directive starts from the sources of default-src; otherwise it
  // would replace them for scripts and shut out the page's own.
  EXPECT_EQ(policy_with_script_sources("default-src 'self'", {"'sha256-X'"}),
            "default-src 'self'; script-src 'self' 'sha256-X'");
  EXPECT_EQ(policy_with_script_sources("script-src 'self'", {}), "script-src 'self'");
}

// The page as the build step embedded it from ui/.
TEST(LauncherPage, ServesEveryFileOfThePageFolderUnchanged) {
  EmbeddedAssets page = embedded::launcher_page();
  std::vector<std::string> keys;
  for (const auto& file : page.files) keys.push_back(file.key);
  // The list is exact and in order, so a file added to the page folder or taken from it has to be
  // changed here too.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/bridge.d.ts", "/index.html", "/main.js", "/style.css"}));
  for (const auto& key : keys) {
    auto served = serve_asset(page, launcher_content_security_policy(), key);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->bytes, testsupport::read_file(std::string(QN_UI_DIR) + key)) << key;
  }
  for (const auto& file : page.files) {
    // The stream header's first bits: a window of 22 bits is 1 then 101.
    ASSERT_FALSE(file.data.empty());
    // Bits are read from the lowest up: a 1, then 101, which is 5, give 1 + 5 * 2 = 11, or 0x0B.
    // The window is then 17 + 5 = 22 bits.
    EXPECT_EQ(static_cast<unsigned char>(file.data[0]) & 0x0F, 0x0B) << file.key;
  }
  // The only HTML file has its entry even though it holds no inline script; at() would throw if
  // the entry were absent.
  ASSERT_EQ(page.inline_hashes.size(), 1u);
  EXPECT_TRUE(page.inline_hashes.at("/index.html").empty());
}

TEST(LauncherPage, PolicyHoldsTheDigestOfTheServedScript) {
  EmbeddedAssets page = embedded::launcher_page();
  auto script = serve_asset(page, launcher_content_security_policy(), "/main.js");
  ASSERT_TRUE(script);
  const std::string source = sha256_source(script->bytes);
  // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote make 53.
  EXPECT_EQ(source.size(), 53u);
  EXPECT_EQ(page.script_hashes, std::vector<std::string>{source});
  auto index = serve_asset(page, launcher_content_security_policy(), "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(*index->content_security_policy,
            policy_with_script_sources(launcher_content_security_policy(), {source}));
}

// The build step recomputes the digest; nobody writes it down.
TEST(EmbedTool, OneChangedByteOfAScriptChangesItsSource) {
  const testsupport::TempFolder dir("qn-embed-test");
  // Both runs write the same out.cc, so its text is read back before the next run replaces it.
  auto run = [&](const std::string& script) {
    testsupport::write_file(dir / "page" / "main.js", script);
    testsupport::write_file(dir / "page" / "index.html", "<p>");
    std::string command = std::string(QN_EMBED_TOOL) + " page " + (dir / "out.cc").string() + " " +
                          (dir / "out.h").string() + " test_page " + (dir / "page").string() +
                          " index.html main.js";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return testsupport::read_file(dir / "out.cc");
  };
  std::string first = run("export const a = 1;\n");
  std::string second = run("export const a = 2;\n");
  EXPECT_NE(first.find(sha256_source("export const a = 1;\n")), std::string::npos);
  EXPECT_NE(second.find(sha256_source("export const a = 2;\n")), std::string::npos);
  // The digest of the first script must be gone, not merely joined by the new one.
  EXPECT_EQ(second.find(sha256_source("export const a = 1;\n")), std::string::npos);
  EXPECT_NE(second.find("record.inline_hashes[\"/index.html\"]"), std::string::npos);
}

}  // namespace
}  // namespace shell
