include(${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

# zelv_module(<target> SOURCES <files...> [DEPS <targets...>])
#   One library per module. Its public headers are the *.hpp files directly in the
#   module directory; other modules include them as "<dir below src/ or libs/>/x.hpp"
#   and reach them only by linking the module. Implementation-only headers live in
#   the module's internal/ folder and are included as "internal/x.hpp" by the module
#   and its tests alone. A module without sources is header-only.
# zelv_test(<module> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
#   One GoogleTest executable per module, registered with CTest as <module>_test,
#   linked with the result matchers of core/testing/matchers.hpp.
# zelv_differential_tests(<module>)
#   Moves the tests named Differential* (comparisons with reference tools) out of
#   <module>_test into a CTest entry of their own, <module>_differential,
#   labelled "differential".
# zelv_fuzz_target(<module> <name> SOURCE <file> [DEPS <targets...>])
#   A libFuzzer target: <file> defines LLVMFuzzerTestOneInput over the module.
#   The module's test runs it over every input of the module's
#   testdata/fuzz-corpus/, so every build checks the seed corpus; with
#   ZELV_FUZZ=ON (clang, scripts/fuzz) it is also built as <name>_fuzzer.

# Mirrors the module's public headers into a include directory of its own, so that
# a module sees exactly the headers of what it links.
function(zelv_public_include_dir target out_var)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(root ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/libs)
    cmake_path(IS_PREFIX root ${dir} NORMALIZE under_root)
    if(under_root)
      file(RELATIVE_PATH relative ${root} ${dir})
    endif()
  endforeach()
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${include_root})
  file(MAKE_DIRECTORY ${include_root}/${relative})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.hpp)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${include_root}/${relative}/${name} SYMBOLIC)
  endforeach()
  set(${out_var} ${include_root} PARENT_SCOPE)
endfunction()

function(zelv_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  zelv_public_include_dir(${target} public_dir)
  if(NOT ARG_SOURCES)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${public_dir} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target}
    PUBLIC ${public_dir} ${CMAKE_BINARY_DIR}/generated
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# Test executables share one precompiled header of GoogleTest and GoogleMock:
# parsing those two is a quarter of a sanitizer build's test file. The header
# is used only where the compile flags match, hence -pthread for every test
# (some libraries' flags bring it), and ccache caches such compiles only with
# the sloppiness CMakeLists.txt sets.
if(BUILD_TESTING)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/zelv_test_pch.cpp "")
  add_library(zelv_test_pch OBJECT ${CMAKE_BINARY_DIR}/generated/zelv_test_pch.cpp)
  target_compile_options(zelv_test_pch PRIVATE -pthread)
  target_link_libraries(zelv_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(zelv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

function(zelv_test module)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${module}_test ${ARG_SOURCES})
  target_include_directories(${module}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Fixtures are found from the module's own directory, whatever the build or
  # compiler cache does to __FILE__. The directory comes from a generated header
  # rather than the command line, so only the tests that include it depend on
  # where the checkout is and compiler caches serve every other compile across
  # checkouts.
  set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/${module}_test_generated)
  file(CONFIGURE OUTPUT ${generated_dir}/module_source_dir.hpp
       CONTENT "#pragma once\n#define ZELV_MODULE_SOURCE_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\"\n")
  target_include_directories(${module}_test PRIVATE ${generated_dir})
  # Every test gets the result matchers, but the error module's own.
  if(NOT module STREQUAL "core")
    list(APPEND ARG_DEPS core_testing)
  endif()
  target_link_libraries(${module}_test PRIVATE ${module} ${ARG_DEPS} GTest::gtest GTest::gmock
                                               GTest::gtest_main)
  target_compile_options(${module}_test PRIVATE -pthread)
  target_precompile_headers(${module}_test REUSE_FROM zelv_test_pch)
  add_test(NAME ${module}_test COMMAND ${module}_test --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${module}_test PROPERTIES
    ENVIRONMENT "ZELV_BINARY_DIR=${CMAKE_BINARY_DIR};ZELV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${module}_test PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

function(zelv_differential_tests module)
  if(NOT BUILD_TESTING)
    return()
  endif()
  set_property(TEST ${module}_test APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-Differential*")
  add_test(NAME ${module}_differential
           COMMAND ${module}_test --gtest_brief=1 --gtest_filter=Differential*
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${module}_differential PROPERTIES LABELS differential)
endfunction()

function(zelv_fuzz_target module name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  if(TARGET ${module}_test)
    target_sources(${module}_test PRIVATE ${ARG_SOURCE} ${CMAKE_SOURCE_DIR}/src/testsupport/fuzz_corpus_test.cpp)
    target_link_libraries(${module}_test PRIVATE testsupport ${ARG_DEPS})
  endif()
  if(ZELV_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCE})
    target_include_directories(${name}_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_fuzzer PRIVATE ${module} ${ARG_DEPS})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
