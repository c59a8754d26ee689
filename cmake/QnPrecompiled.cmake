# Precompiled headers: the standard library, GoogleTest, nlohmann's JSON,
# libcurl and OpenSSL are parsed once for each set of compile flags instead
# of once in every source, which was most of the build's time.
#
# A precompiled header serves only sources compiled with the flags it was
# built with (optimisation, sanitizers, coverage, threads, visibility), so
# there is one per kind of code, each built by a target of its own that has
# nothing but those flags and that every target of the kind reuses:
#   qn_pch_library  the libraries' code (their optimisation and the fuzzer's
#                   coverage);
#   qn_pch_test     the code that only drives the tests: test programs,
#                   tools/, with QN_TEST_CODE_FLAGS and GoogleTest;
#   qn_pch_fuzz     the fuzz entry points.
# A target whose headers are heavier still names them in its QN_PCH_HEADERS
# property and gets a header of its own (the shell's GTK and WebKitGTK).
#
# No source depends on them: each still includes what it uses, and a build
# with -DQN_PCH=OFF -DQN_UNITY=OFF, which precompiles nothing and compiles
# each source in a unit of its own, shows that each compiles alone. Only the
# headers of other projects go in; ours change too often.

set(QN_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <charconv> <chrono> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view> <system_error>
  <thread> <utility> <vector>)
set(QN_PCH_LIBRARY_HEADERS ${QN_PCH_STD_HEADERS} <nlohmann/json.hpp> <curl/curl.h>
  <openssl/evp.h>)
set(QN_PCH_TEST_HEADERS ${QN_PCH_LIBRARY_HEADERS})
# Without the tests (a tools-only build) GoogleTest is not even looked for.
if(QN_TESTS)
  list(APPEND QN_PCH_TEST_HEADERS <gtest/gtest.h>)
endif()
set(QN_PCH_FUZZ_HEADERS ${QN_PCH_LIBRARY_HEADERS})

# The kind of code a target holds, by its own compile options; empty for a
# target that takes no precompiled header: one compiled without sanitizers
# or with hidden symbols (flags no other target shares).
function(qn_pch_kind target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(visibility OR "-fno-sanitize=all" IN_LIST options)
    return()
  endif()
  if("-fsanitize=fuzzer" IN_LIST options)
    set(${out} fuzz PARENT_SCOPE)
    return()
  endif()
  get_target_property(kind ${target} QN_PCH_KIND)
  if(kind)
    set(${out} ${kind} PARENT_SCOPE)
    return()
  endif()
  set(test_code FALSE)
  if(QN_TEST_CODE_FLAGS)
    set(test_code TRUE)
    foreach(flag IN LISTS QN_TEST_CODE_FLAGS)
      if(NOT flag IN_LIST options)
        set(test_code FALSE)
      endif()
    endforeach()
  endif()
  if(test_code)
    set(${out} test PARENT_SCOPE)
  else()
    set(${out} library PARENT_SCOPE)
  endif()
endfunction()

# The target that builds the kind's header, with only the flags every user
# of the kind has: a macro it defined would reach them all.
function(qn_pch_donor kind)
  set(donor qn_pch_${kind})
  if(TARGET ${donor})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/qn_pch/${kind}.cc)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled header's own source: empty.\n")
  endif()
  add_library(${donor} OBJECT ${source})
  qn_common_flags(${donor})
  if(kind STREQUAL "test")
    target_compile_options(${donor} PRIVATE ${QN_TEST_CODE_FLAGS})
    if(QN_TESTS)
      target_link_libraries(${donor} PRIVATE GTest::gtest)
    endif()
  elseif(kind STREQUAL "fuzz")
    target_compile_options(${donor} PRIVATE -fsanitize=fuzzer)
  endif()
  string(TOUPPER ${kind} upper)
  target_precompile_headers(${donor} PRIVATE ${QN_PCH_${upper}_HEADERS})
  qn_pch_reproducible(${donor})
endfunction()

# Without the headers' times in it, a header built again from the same
# input is the same file, which a compiler cache can then reuse.
function(qn_pch_reproducible target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# Runs once every target exists (deferred to the end of the top folder).
function(qn_precompile_headers)
  if(NOT QN_PCH)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY QN_PCH_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    qn_pch_kind(${target} kind)
    if(NOT kind)
      continue()
    endif()
    get_target_property(extra ${target} QN_PCH_HEADERS)
    string(TOUPPER ${kind} upper)
    if(extra)
      target_precompile_headers(${target} PRIVATE ${QN_PCH_${upper}_HEADERS} ${extra})
      qn_pch_reproducible(${target})
    else()
      qn_pch_donor(${kind})
      target_precompile_headers(${target} REUSE_FROM qn_pch_${kind})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qn_precompile_headers)
