include(${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

# zelv_module(<target> SOURCES <files...> [DEPS <targets...>])
#   One library per module. Headers are included as "<dir below src/ or libs/>/x.hpp".
# zelv_test(<module> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
#   One GoogleTest executable per module, registered with CTest as <module>_test.
function(zelv_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/libs
                                              ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

function(zelv_test module)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${module}_test ${ARG_SOURCES})
  target_link_libraries(${module}_test PRIVATE ${module} ${ARG_DEPS} GTest::gtest GTest::gmock
                                               GTest::gtest_main)
  add_test(NAME ${module}_test COMMAND ${module}_test --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${module}_test PROPERTIES
    ENVIRONMENT "ZELV_BINARY_DIR=${CMAKE_BINARY_DIR};ZELV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${module}_test PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
