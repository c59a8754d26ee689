# cmake -DINPUT=file [-DOVERLAY=file] -DOUTPUT=file.cc -DNAMESPACE=ns -DFUNCTION=name
#       -P embed_text.cmake
# Writes a C++ source whose function returns the bytes of INPUT. The bytes go
# in as numbers, so nothing in the file (quotes, backslashes, a raw-string
# delimiter) can break the generated code, and the JSON file stays the only
# copy of the text. With OVERLAY, a JSON object with members, INPUT's object
# goes on with OVERLAY's members: the object's closing brace and the
# overlay's opening one give way to a comma.
if(DEFINED OVERLAY AND NOT OVERLAY STREQUAL "")
  file(READ "${INPUT}" table)
  file(READ "${OVERLAY}" overlay)
  string(REGEX REPLACE "}[ \t\r\n]*$" "" table "${table}")
  string(REGEX REPLACE "^[ \t\r\n]*{" "" overlay "${overlay}")
  get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
  set(merged "${output_dir}/en_json_with_overlay.json")
  file(WRITE "${merged}" "${table},${overlay}")
  set(INPUT "${merged}")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
set(source "// Generated from ${INPUT}; edit that file instead.
#include <cstddef>
#include <string_view>

namespace ${NAMESPACE} {
namespace {
// One terminating zero beyond the file keeps the array non-empty.
const unsigned char kBytes[] = {
    ${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() {
  return std::string_view(reinterpret_cast<const char*>(kBytes), ${byte_count});
}

}  // namespace ${NAMESPACE}
")
# Rewrite only on change, so an unchanged text does not rebuild the library.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
