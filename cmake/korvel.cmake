# Build helpers: one warning list, one way to add a module, one way to add a module's tests.

set(KORVEL_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Wpedantic)

# Clang checks the locking that headers declare with port/thread_annotations.h; a field read
# or written without its mutex fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND KORVEL_WARNINGS -Wthread-safety -Werror=thread-safety-analysis)
endif()

if(KORVEL_SANITIZE OR KORVEL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVEL_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  # Coverage instrumentation everywhere; only the fuzz programs link libFuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KORVEL_TSAN)
  if(KORVEL_SANITIZE OR KORVEL_FUZZ)
    message(FATAL_ERROR "KORVEL_TSAN cannot be combined with KORVEL_SANITIZE or KORVEL_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(korvel_warnings target)
  target_compile_options(${target} PRIVATE ${KORVEL_WARNINGS})
endfunction()

# korvel_module(name dir [EXCLUDE file...] [DEPS target...] [PCH header...]): a static library
# of every .cc in dir; the PCH headers (large ones most of its files include) are parsed once for
# the library instead of once per file.
function(korvel_module name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS;PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
  # An operating system's layer builds only for it: *_windows.cc on Windows, *_posix.cc elsewhere.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cc$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cc$")
  endif()
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${dir}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    korvel_warnings(${name})
    if(ARG_PCH)
      target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# korvel_tests(dir DEPS ...): one test program of every tests/dir/*_test.cc, run by ctest.
function(korvel_tests dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cc)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "${dir}_test")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main
                        nlohmann_json::nlohmann_json)
  korvel_warnings(${name})
  # The test framework's and JSON's headers, parsed once per test program instead of once per
  # file: they are most of what a test file costs to compile.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  add_test(NAME ${dir} COMMAND ${name})
  set_tests_properties(${dir} PROPERTIES ENVIRONMENT
    "KORVEL_BUILD_DIR=${CMAKE_BINARY_DIR};KORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
