/*
 * Gives a stage the name used in "stopped at" errors; a placed file adds its count, as in
 * FilePlaced(3).
 */
#include "engine/stage.h"

namespace engine {

std::string Stage::text() const {
  switch (kind) {
    case Kind::BuildDirMade:
      return "BuildDirMade";
    case Kind::FilePlaced:
      return "FilePlaced(" + std::to_string(count) + ")";
    case Kind::BeforeVerify:
      return "BeforeVerify";
    case Kind::Verified:
      return "Verified";
    case Kind::ManifestSaved:
      return "ManifestSaved";
    case Kind::PointerWritten:
      return "PointerWritten";
    case Kind::Switched:
      return "Switched";
  }
  // Reached only by a kind outside the cases above.
  return "Unknown";
}

}  // namespace engine
