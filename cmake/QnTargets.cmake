# Helpers that give every target of ours the same flags, and every test the
# same shape. Third-party code never sees these flags.

# Whether a warning stops the build is decided in one place, CMake's own
# switch CMAKE_COMPILE_WARNING_AS_ERROR: on in the builds that check the
# tree (the test and dev presets, and CI), off in every build a player or a
# packager makes, since their compiler may be newer than ours and warn where
# ours did not. `cmake --compile-no-warning-as-error` turns it off for one
# configure.
set(QN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12's middle end reports these inside libstdc++ itself once the
  # optimiser inlines through it (a precompiled <string> lets it see more):
  # copies "past the end" of a std::string in char_traits on a plain
  # `std::string(x) + "literal"` or a move out of a short string
  # (array-bounds, stringop-overflow, stringop-overread, restrict),
  # a null `this` in <streambuf> (null-dereference), and the inactive member
  # of a std::variant or std::optional being moved (maybe-uninitialized). A
  # known family of false positives of this compiler; clang reports none of
  # them. The builds that check the tree keep them visible as warnings that
  # never stop the build, as does any newer g++, where they may be real. A
  # player's or packager's build with g++ 12 or older leaves them out: some
  # thirty of them, with their inlining context several hundred lines, would
  # come before the window, all about the compiler.
  set(qn_gcc_false_positives array-bounds stringop-overflow stringop-overread restrict
      null-dereference maybe-uninitialized)
  if(CMAKE_COMPILE_WARNING_AS_ERROR OR CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13)
    list(TRANSFORM qn_gcc_false_positives PREPEND -Wno-error= OUTPUT_VARIABLE qn_gcc_flags)
  else()
    list(TRANSFORM qn_gcc_false_positives PREPEND -Wno- OUTPUT_VARIABLE qn_gcc_flags)
  endif()
  list(APPEND QN_WARNINGS ${qn_gcc_flags})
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

function(qn_common_flags target)
  target_compile_options(${target} PRIVATE ${QN_WARNINGS})
  # Every target compiles with the threads flag, which the pkg-config flags
  # of several libraries ask for anyway: a precompiled header serves only
  # sources compiled with the same setting.
  target_compile_options(${target} PRIVATE -pthread)
  target_compile_definitions(${target} PRIVATE QN_VERSION="${PROJECT_VERSION}")
endfunction()

function(qn_apply_flags target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  qn_common_flags(${target})
  # Each of our targets gets the precompiled header of its kind
  # (cmake/QnPrecompiled.cmake).
  set_property(GLOBAL APPEND PROPERTY QN_PCH_TARGETS ${target})
endfunction()

# qn_owner_write_only(TARGET): after each link, takes group and other write
# off TARGET's program, whatever the umask the build runs under (a linker
# writes -rwxrwxr-x under umask 002, the default of user-private groups). The
# launcher refuses an install worker that another account may change, and
# the build folder's launcher and worker are the ones ./dev/run and the tests
# start; `cmake --install` writes 0755 by its own rule.
function(qn_owner_write_only target)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND chmod go-w $<TARGET_FILE:${target}>
                     VERBATIM)
endfunction()

# qn_uses_programs(TARGET VAR PROGRAM [VAR PROGRAM ...]): TARGET (a test
# entry, a benchmark, a tool) starts PROGRAM, a program of this build:
# it is compiled with VAR naming PROGRAM's path, and built after it, so that
# the path it is given always holds the program as the tree has it now.
function(qn_uses_programs target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs var program)
    target_compile_definitions(${target} PRIVATE "${var}=\"$<TARGET_FILE:${program}>\"")
    add_dependencies(${target} ${program})
  endwhile()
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
#         [WRAPPER cmd...] [ENVIRONMENT var=value;...] [PROGRAM program]
#         [COST s]): one CTest entry NAME that runs the GoogleTest tests of
# SOURCES. COST, the entry's usual seconds on two loaded cores, is for the
# long ones: CTest starts them first, where it would otherwise go by number
# and leave one of them running alone at the end. Once CTest has timed a
# run in the folder it goes by its own figures.
#
# Alone, the entry is a program of its own, NAME. With PROGRAM, the entries
# of one library that share fixtures share one program, linked once instead
# of once for each: NAME is then the object library of the entry's sources
# (target_compile_definitions(NAME ...), add_dependencies(NAME ...) and
# `if(TARGET NAME)` work as before), and the entry runs PROGRAM on the test
# suites its sources define (--gtest_filter), so a suite belongs to one entry
# of a program. A source named by two entries of one program is compiled
# once, with the first. A program keeps its entries in one CMakeLists.txt;
# its build fails when it holds a test that no entry runs.
function(qn_test name)
  if(NOT QN_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "" "TIMEOUT;PROGRAM;COST" "SOURCES;DEPS;LABELS;WRAPPER;ENVIRONMENT"
                        ${ARGN})
  if(NOT arg_LABELS)
    set(arg_LABELS unit)
  endif()
  # A guard against a hang, not a speed check: the download tests wait on
  # real rate caps and take over a minute on a loaded machine with two cores.
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(NOT arg_COST)
    set(arg_COST 0)
  endif()

  if(NOT arg_PROGRAM)
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    qn_apply_flags(${name})
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${name} PRIVATE ${QN_TEST_CODE_FLAGS})
    add_test(NAME ${name} COMMAND ${arg_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT}
                         ENVIRONMENT "${arg_ENVIRONMENT}" COST ${arg_COST})
    return()
  endif()

  set(program ${arg_PROGRAM})
  if(NOT TARGET ${program})
    add_executable(${program})
    target_link_libraries(${program} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    # Once the folder's last entry is in.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qn_test_program_entries [[${program}]])")
  endif()
  get_property(compiled GLOBAL PROPERTY QN_TEST_SOURCES_${program})
  set(sources "")
  set(tests "")
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    qn_test_names(${path} found)
    if(path IN_LIST compiled)
      if(found)
        message(FATAL_ERROR "${source} holds tests and is named by two entries of ${program}")
      endif()
      continue()
    endif()
    list(APPEND compiled ${path})
    list(APPEND sources ${source})
    list(APPEND tests ${found})
  endforeach()
  if(NOT tests)
    message(FATAL_ERROR "no GoogleTest test in the sources of ${name}")
  endif()
  set_property(GLOBAL PROPERTY QN_TEST_SOURCES_${program} ${compiled})
  set_property(GLOBAL APPEND PROPERTY QN_TEST_ENTRIES_${program} ${name})
  foreach(part TESTS LABELS TIMEOUT WRAPPER ENVIRONMENT COST)
    if(part STREQUAL "TESTS")
      set(value ${tests})
    else()
      set(value ${arg_${part}})
    endif()
    set_property(GLOBAL PROPERTY QN_TEST_${part}_${name} ${value})
  endforeach()

  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gmock)
  qn_apply_flags(${name})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${name} PRIVATE ${QN_TEST_CODE_FLAGS})
  target_link_libraries(${program} PRIVATE ${name})
endfunction()

# The tests a source defines, each as KIND/Suite/Name with KIND one of
# TEST (TEST, TEST_F), TEST_P or TYPED (typed tests).
function(qn_test_names path out)
  file(READ ${path} text)
  set(id "[A-Za-z_][A-Za-z0-9_]*")
  set(gap "[ \t\r\n]*")
  set(form "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)${gap}\\(${gap}(${id})${gap},${gap}(${id})")
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])${form}" uses "${text}")
  set(tests "")
  foreach(use IN LISTS uses)
    string(REGEX REPLACE "^[^A-Za-z0-9_]?${form}$" "\\1;\\2;\\3" parts "${use}")
    list(GET parts 0 macro)
    list(GET parts 1 suite)
    list(GET parts 2 test)
    if(macro MATCHES "^TYPED_TEST")
      set(macro TYPED)
    elseif(macro STREQUAL "TEST_F")
      set(macro TEST)
    endif()
    list(APPEND tests ${macro}/${suite}/${test})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# The CTest entries of a shared program, each with the GoogleTest filter of
# its suites (Suite.* for TEST and TEST_F, */Suite.* for TEST_P, named
# Prefix/Suite.Test/N, and Suite/* for typed tests, named Suite/N.Test). A
# suite in two entries stops CMake: GoogleTest needs one fixture for a
# suite, and a filter could not tell the entries apart. Then the check after
# the program's link that every test it holds has an entry (one missing is
# in a suite added to a source since CMake last read it).
function(qn_test_program_entries program)
  get_property(entries GLOBAL PROPERTY QN_TEST_ENTRIES_${program})
  set(everything "")
  foreach(entry IN LISTS entries)
    get_property(tests GLOBAL PROPERTY QN_TEST_TESTS_${entry})
    set(filter "")
    foreach(test IN LISTS tests)
      string(REPLACE "/" ";" parts ${test})
      list(GET parts 0 kind)
      list(GET parts 1 suite)
      get_property(owner GLOBAL PROPERTY QN_TEST_OWNER_${program}_${suite})
      if(owner AND NOT owner STREQUAL entry)
        message(FATAL_ERROR "the test suite ${suite} is in both ${owner} and ${entry}, which "
                            "share ${program}: rename it in one, or give one its own program")
      endif()
      set_property(GLOBAL PROPERTY QN_TEST_OWNER_${program}_${suite} ${entry})
      set(pattern_TEST "${suite}.*")
      set(pattern_TEST_P "*/${suite}.*")
      set(pattern_TYPED "${suite}/*")
      list(APPEND filter "${pattern_${kind}}")
    endforeach()
    list(REMOVE_DUPLICATES filter)
    list(APPEND everything ${filter})
    list(JOIN filter ":" filter)
    foreach(part LABELS TIMEOUT WRAPPER ENVIRONMENT COST)
      get_property(${part} GLOBAL PROPERTY QN_TEST_${part}_${entry})
    endforeach()
    add_test(NAME ${entry} COMMAND ${WRAPPER} $<TARGET_FILE:${program}> --gtest_filter=${filter})
    set_tests_properties(${entry} PROPERTIES LABELS "${LABELS}" TIMEOUT ${TIMEOUT}
                         ENVIRONMENT "${ENVIRONMENT}" COST ${COST})
  endforeach()
  list(JOIN everything ":" everything)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DFILTER=-${everything}"
            -P ${PROJECT_SOURCE_DIR}/cmake/QnTestCoverage.cmake
    VERBATIM)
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

include(${CMAKE_CURRENT_LIST_DIR}/QnPrecompiled.cmake)
