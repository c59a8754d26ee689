# Build-time embedding of files into the launcher, done by the qn-embed tool
# (tools/embed). The tool target may be defined after the caller: CMake
# resolves it when it generates the build.
include_guard(GLOBAL)

# A generated source compiles alone, outside its target's unity units: each
# names its arrays in an anonymous namespace of its own, and a unit of byte
# arrays saves no compile time anyway. Source properties belong to the
# folder, which is the caller's, where the source is added to its target.
macro(qn_embed_alone source)
  set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endmacro()

# qn_embed_page(TARGET DIR dir FUNCTION name): a static library whose
# embedded::name() (header "embedded/name.h") returns every file below dir as
# the shell's embedded-asset record. Adding a file to dir needs no CMake edit.
function(qn_embed_page target)
  cmake_parse_arguments(arg "" "DIR;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE files RELATIVE ${arg_DIR} CONFIGURE_DEPENDS ${arg_DIR}/*)
  list(SORT files)
  list(TRANSFORM files PREPEND ${arg_DIR}/ OUTPUT_VARIABLE inputs)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(cc ${out}/embedded/${arg_FUNCTION}.cc)
  set(h ${out}/embedded/${arg_FUNCTION}.h)
  add_custom_command(
    OUTPUT ${cc} ${h}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/embedded
    COMMAND qn-embed page ${cc} ${h} ${arg_FUNCTION} ${arg_DIR} ${files}
    DEPENDS qn-embed ${inputs}
    COMMENT "Embedding the page files of ${arg_DIR}"
    VERBATIM)
  qn_embed_alone(${cc})
  add_library(${target} STATIC ${cc} ${h})
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC shell)
endfunction()

# qn_embed_bytes(VAR FUNCTION name FILE path): generates a source whose
# embedded::name() returns the file's bytes; VAR receives the source to add
# to a target, which also needs ${CMAKE_CURRENT_BINARY_DIR}/embedded_gen on
# its include path.
function(qn_embed_bytes var)
  cmake_parse_arguments(arg "" "FUNCTION;FILE" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_gen)
  set(cc ${out}/embedded/${arg_FUNCTION}.cc)
  set(h ${out}/embedded/${arg_FUNCTION}.h)
  add_custom_command(
    OUTPUT ${cc} ${h}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/embedded
    COMMAND qn-embed bytes ${cc} ${h} ${arg_FUNCTION} ${arg_FILE}
    DEPENDS qn-embed ${arg_FILE}
    COMMENT "Embedding ${arg_FILE}"
    VERBATIM)
  qn_embed_alone(${cc})
  set(${var} ${cc} ${h} PARENT_SCOPE)
endfunction()
