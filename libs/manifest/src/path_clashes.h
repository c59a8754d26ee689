#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manifest::detail {

// The paths of a manifest lower-cased, each after the other in a buffer,
// and the two clashes a case-insensitive file system cannot hold: two paths
// that differ only in case, and a file that is also another file's folder.
// A large build has hundreds of thousands of paths; the buffer and two flat
// tables keep them in a few bytes beyond their text each.
class PathClashes {
 public:
  struct Clash {
    std::size_t index;  // of the path, in the order added
    std::string_view why;
  };

  // A path that passed check_path (so at most a few hundred bytes).
  void add(std::string_view path);

  // The first path that repeats an earlier one ignoring case; when there is
  // none, the first path that is also the folder of another. Linear in the
  // total length of the paths.
  std::optional<Clash> first_clash() const;

 private:
  // The buffer grows by blocks, never by copying what it holds, since the
  // number of paths is not always known ahead.
  static constexpr std::size_t kBlock = std::size_t{256} << 10;

  std::string_view text_of(std::uint64_t handle) const;

  std::vector<std::string> blocks_;
  std::vector<std::uint64_t> pieces_;  // each path's place in the blocks
};

// The same question for a proof that needs only a yes: each lowered path
// and folder is kept as a 64-bit hash, not as text, in a quarter of the
// memory. A true clash always shows as two equal hashes; two equal hashes
// without one (about one build in a billion of 100,000 files) are reported
// too, and the whole proof then decides.
class PossibleClashes {
 public:
  // A path that passed check_path.
  void add(std::string_view path);
  bool any() const { return any_; }

 private:
  // Nonzero hashes with open addressing, at most seven eighths of the
  // slots in use.
  class Hashes {
   public:
    bool contains(std::uint64_t hash) const { return slots_[slot_of(hash)] != 0; }
    // False when the hash is there already.
    bool insert(std::uint64_t hash);

   private:
    std::size_t slot_of(std::uint64_t hash) const;
    std::vector<std::uint64_t> slots_ = std::vector<std::uint64_t>(16, 0);
    std::size_t count_ = 0;
  };

  Hashes files_;
  Hashes folders_;
  bool any_ = false;
};

}  // namespace manifest::detail
