#pragma once

// The proof of a build manifest read in pieces, for builds whose saved
// manifest is proven again and again (the installed build, the builds an
// update borrows from) while another manifest is held already. It holds
// neither the text nor the file list: each file is handed on as it is read,
// and memory stays at a few bytes per path beyond a block of the text.
//
// It proves only texts in the canonical form, read by its own exact
// reading of that form. Whatever it proves, verify_manifest proves too, to
// the same record; what it does not prove (any doubt, any fault, any
// refusal) is left to verify_manifest over the whole text, which then
// decides and says why.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/keys.h"
#include "manifest/records.h"
#include "semver/version.h"

namespace manifest {

// The text in order, one piece per call: false when it cannot be read, an
// empty piece at its end.
using NextPiece = std::function<bool(std::string& piece)>;

// Each file, in order, once its own rules have passed: before the proof of
// the whole has ended, so what is made of it counts only when that proof
// succeeds.
using EachFile = std::function<void(const FileView& file)>;

// The manifest without its files (`files` stays empty) when the text is
// proven; nothing when it is left to verify_manifest.
std::optional<Manifest> verify_manifest_streamed(const NextPiece& next, std::string_view signature,
                                                 const std::vector<TrustedKey>& keys,
                                                 const semver::Version& own, const EachFile& each);

// The same proof in two steps, for a text that arrives before its
// signature (a download reads the manifest first, then its signature): what
// the reading found, kept while the signature is fetched, then the proof.
struct StreamedReading {
  Manifest manifest;  // without its files
  Digest digest{};    // of the whole text, for the signature
  std::uint64_t files = 0;
  std::uint64_t total = 0;  // the sum of the files' sizes
  bool has_exe = false;
  bool paths_clash = false;
};

// Nothing when the text is not read whole in the canonical form, or a file
// breaks its own rules.
std::optional<StreamedReading> read_manifest_streamed(const NextPiece& next, const EachFile& each);

// What one pass over a downloaded text leaves beside the reading, so that
// the one download decides whatever the text holds: the digest of the whole
// text, and the text itself less the file entries handed on, which the
// table they went to writes again. For a text the reading proves, that is
// its few fields besides the file list.
struct ReadBack {
  Digest digest{};
  std::string kept;          // the text without the entries handed on
  std::size_t files_at = 0;  // where those entries stood in `kept`
};

// The same reading, which reads the text to its end whatever it meets and
// fills `back`.
std::optional<StreamedReading> read_manifest_streamed(const NextPiece& next, const EachFile& each,
                                                      ReadBack& back);

// The whole text again: `back.kept` with the entries of `handed_on` (every
// file the reading handed on, in its order) written in where they stood.
std::string whole_text(const ReadBack& back, const FileTable& handed_on);

// The manifest when the reading is proven by the signature and every rule
// of the whole holds; nothing when it is left to verify_manifest.
std::optional<Manifest> prove_streamed(StreamedReading reading, std::string_view signature,
                                       const std::vector<TrustedKey>& keys,
                                       const semver::Version& own);

}  // namespace manifest
