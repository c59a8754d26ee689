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
endif()

if(QN_FUZZ)
  # Coverage instrumentation for every library, not only the fuzz entry
  # points, or the fuzzer explores blind.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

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
  if(NOT arg_LABELS)
    set(arg_LABELS unit)
  endif()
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
# QN_FUZZ under clang.
function(qn_fuzz name)
  if(NOT QN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  qn_apply_flags(${name})
  set_property(GLOBAL APPEND PROPERTY QN_FUZZ_TARGETS ${name})
endfunction()
