# Helpers that give every target of ours the same flags, and every test the
# same shape. Third-party code never sees these flags.

set(QN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 at -O2/-O3 reports -Wrestrict on plain std::string concatenation
  # (a known false positive inside libstdc++); keep it visible but not fatal.
  # -Wnull-dereference has the same trouble inside <streambuf> once inlined.
  list(APPEND QN_WARNINGS -Wno-error=restrict -Wno-error=null-dereference)
endif()

if(QN_SANITIZE)
  set(QN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${QN_SANITIZER_FLAGS})
  add_link_options(${QN_SANITIZER_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The runtime as a shared library, as g++ links it: the programs that
    # hide the symbols of every static library they link (the launcher, the
    # shell host) would otherwise hide the runtime's malloc and free too, and
    # memory that libstdc++ allocates would be freed by another allocator.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE qn_sanitizer_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan LINKER:-rpath,${qn_sanitizer_runtime_dir})
  endif()
endif()

if(QN_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A warning, not an error: when a build folder changes compilers, CMake
  # first runs once with the old compiler before it starts afresh.
  message(WARNING "QN_FUZZ needs clang (libFuzzer); no fuzz targets with ${CMAKE_CXX_COMPILER_ID}")
  set(QN_FUZZ OFF)
endif()
if(QN_FUZZ)
  # Coverage instrumentation for every library, not only the fuzz entry
  # points, or the fuzzer explores blind. The tests link the same objects:
  # the sanitizer runtime answers the coverage hooks when no fuzzer does.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Flags for the code that only drives the tests (the test programs and the
# tools/ programs and libraries). The test preset compiles it without the
# optimiser and without fuzzer coverage, which nothing there needs, and about
# halves its compile time; the sanitizers still watch it.
set(QN_TEST_CODE_FLAGS "" CACHE STRING "Extra compile flags for test programs and tools")

function(qn_apply_flags target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE ${QN_WARNINGS})
  target_compile_definitions(${target} PRIVATE QN_VERSION="${PROJECT_VERSION}")
endfunction()

# qn_library(NAME SOURCES ... DEPS ...): a static library libs/NAME with its
# public headers under include/.
function(qn_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
    qn_apply_flags(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
  add_library(qn::${name} ALIAS ${name})
endfunction()

# qn_test(NAME SOURCES ... DEPS ... LABELS unit|integration|window [TIMEOUT s]
#         [WRAPPER cmd...]): one GoogleTest binary, one CTest entry.
function(qn_test name)
  if(NOT QN_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;DEPS;LABELS;WRAPPER;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  qn_apply_flags(${name})
  target_compile_options(${name} PRIVATE ${QN_TEST_CODE_FLAGS})
  if(NOT arg_LABELS)
    set(arg_LABELS unit)
  endif()
  # A guard against a hang, not a speed check: the download tests wait on
  # real rate caps and take over a minute on a loaded machine with two cores.
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${arg_WRAPPER} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT}
                       ENVIRONMENT "${arg_ENVIRONMENT}")
endfunction()

# qn_bench(NAME SOURCES ... DEPS ...): a benchmark program, built only with
# QN_BENCH and never run by CTest.
function(qn_bench name)
  if(NOT QN_BENCH)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  qn_apply_flags(${name})
endfunction()

# qn_fuzz(NAME SOURCES ... DEPS ...): a libFuzzer target, built only with
# QN_FUZZ under clang, from the same library objects as the tests. The
# target `fuzz` builds them all.
if(QN_FUZZ)
  add_custom_target(fuzz)
endif()
function(qn_fuzz name)
  if(NOT QN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  # libFuzzer wants the sanitizer runtime linked in, ahead of every library.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer -static-libsan)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  qn_apply_flags(${name})
  add_dependencies(fuzz ${name})
endfunction()
