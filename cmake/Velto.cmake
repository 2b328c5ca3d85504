# Project-wide compile settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(VELTO_SANITIZE)
  string(REPLACE "," ";" _velto_sanitizers "${VELTO_SANITIZE}")
  foreach(s ${_velto_sanitizers})
    add_compile_options(-fsanitize=${s} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${s})
  endforeach()
  if("undefined" IN_LIST _velto_sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_compile_definitions(VELTO_SANITIZED=1)
endif()

# Fuzz builds instrument every library for coverage, not only the targets'
# own files, or libFuzzer cannot see into the parsers it drives.
if(VELTO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# velto_library(NAME SOURCES... [DEPS ...]): a static library of one folder.
function(velto_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# velto_test(NAME LABEL folder SOURCES ... DEPS ...): one GoogleTest program,
# registered with CTest per test case and labelled with its top-level folder.
function(velto_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# velto_bench(FOLDER SOURCES ... DEPS ...): build/bin/bench-<folder>.
function(velto_bench folder)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VELTO_BENCH)
    return()
  endif()
  add_executable(bench-${folder} ${A_SOURCES})
  target_link_libraries(bench-${folder} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_include_directories(bench-${folder} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench-${folder} PRIVATE VELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELTO_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# velto_fuzz(NAME SOURCES ... DEPS ... [SEEDS ...] [DICT FILE]): a libFuzzer
# target, with an optional libFuzzer dictionary for scripts/fuzz.sh. Without
# VELTO_FUZZ it links a small replay driver instead, so every target still
# builds and its seed inputs run as a regression test.
function(velto_fuzz name)
  cmake_parse_arguments(A "" "LABEL;DICT" "SOURCES;DEPS;SEEDS" ${ARGN})
  add_executable(fuzz-${name} ${A_SOURCES})
  target_link_libraries(fuzz-${name} PRIVATE ${A_DEPS} Threads::Threads)
  target_include_directories(fuzz-${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(VELTO_FUZZ)
    target_compile_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz.sh finds every target and its seed folders here.
    string(REPLACE ";" "\n" seed_lines "${A_SEEDS}")
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.seeds "${seed_lines}\n")
    if(A_DICT)
      configure_file(${A_DICT} ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.dict COPYONLY)
    endif()
  else()
    target_sources(fuzz-${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    if(A_SEEDS)
      if(NOT A_LABEL)
        set(A_LABEL fuzz)
      endif()
      add_test(NAME fuzz-replay-${name} COMMAND fuzz-${name} ${A_SEEDS})
      set_tests_properties(fuzz-replay-${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
    endif()
  endif()
endfunction()

# velto_test_folder(LABEL DEPS ...): every *Test.cpp of the current test
# folder becomes <label>_tests, and every subfolder holding *Test.cpp its own
# <label>_<sub>_tests, so people working on different modules of one
# subsystem never break each other's test programs.
function(velto_test_folder label)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB top CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(top)
    velto_test(${label}_tests LABEL ${label} SOURCES ${top} DEPS ${A_DEPS})
  endif()
  file(GLOB subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(s ${subs})
    if(IS_DIRECTORY ${s})
      get_filename_component(n ${s} NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${s}/*Test.cpp)
      if(srcs)
        velto_test(${label}_${n}_tests LABEL ${label} SOURCES ${srcs} DEPS ${A_DEPS})
      endif()
    endif()
  endforeach()
endfunction()

# velto_glob_library(NAME DIRS ... DEPS ...): one library from every .cpp
# under the given folders (recursively).
function(velto_glob_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(all)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND all ${srcs})
  endforeach()
  foreach(x ${A_EXCLUDE})
    list(FILTER all EXCLUDE REGEX "${x}")
  endforeach()
  if(NOT all)
    return()
  endif()
  velto_library(${name} SOURCES ${all} DEPS ${A_DEPS})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Scenario.cmake)
