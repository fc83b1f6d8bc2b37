# SPDX-License-Identifier: GPL-2.0-or-later
# Each src/ folder is a layer. Its headers are included as "<folder>/<file>.h";
# a library sees the include root of its own folder and, through the
# libraries it links, those of the folders below it, never src/ as a whole.
# A folder's root is build/include/<folder>, holding one link <folder> to
# src/<folder>.
function(ferljet_include_root folder out)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# ferljet_library(NAME SOURCES ... DEPS ... TESTS ... TEST_DEPS ...)
# One static library per src/ folder (NAME is the folder), plus one test
# executable per folder. DEPS are the folders below that it uses.
function(ferljet_library name)
  cmake_parse_arguments(FL "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  ferljet_include_root(${name} root)
  if(FL_SOURCES)
    add_library(${name} STATIC ${FL_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${FL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${FL_DEPS})
  endif()
  if(FERLJET_BUILD_TESTS AND FL_TESTS)
    add_executable(${name}_tests ${FL_TESTS} ${FERLJET_SOURCE_DIR}/cmake/test_env.cpp)
    target_compile_definitions(${name}_tests PRIVATE
      FERLJET_TEST_BUILD_DIR_VALUE="${CMAKE_BINARY_DIR}" FERLJET_SOURCE_DIR_VALUE="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name}_tests PRIVATE ${name} ${FL_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    # A hung test fails on its own instead of holding the whole run; listing
    # the tests of a sanitizer build on a busy machine can take more than 5 s.
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
