# Build helpers shared by every module: warnings, sanitizers, tests, fuzz targets.

set(REMOTE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion-null)
if(REMOTE_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND REMOTE_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O2/-O3 reports -Wrestrict inside libstdc++'s own string concatenation
  # ("lit" + std::string); the warning is the compiler's false positive, not our code.
  list(APPEND REMOTE_WARNINGS -Wno-restrict)
  # Likewise -Wmaybe-uninitialized fires inside std::variant's storage once optimised.
  list(APPEND REMOTE_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized>)
  # And -Wstringop-overflow inside std::vector::insert of a few bytes at -O3.
  list(APPEND REMOTE_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overflow>)
endif()

if(REMOTE_SANITIZE)
  add_compile_options(-fsanitize=${REMOTE_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${REMOTE_SANITIZE})
  if(REMOTE_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
if(REMOTE_FUZZ)
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set_property(GLOBAL PROPERTY REMOTE_THREADED_TESTS "")
set_property(GLOBAL PROPERTY REMOTE_FUZZ_TARGETS "")

# remote_library(name SOURCES ... LIBS ...): a static library of the project's own code.
function(remote_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${REMOTE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# remote_test(name SOURCES ... LIBS ... [THREADED] [LABELS ...]): one GoogleTest program,
# one ctest entry. THREADED tests also run in the ThreadSanitizer build.
function(remote_test name)
  cmake_parse_arguments(ARG "THREADED" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${REMOTE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} remote_test_main GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${ARG_LABELS})
  if(ARG_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY REMOTE_THREADED_TESTS ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}"
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/sanitizers/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/sanitizers/tsan.supp:halt_on_error=1;REMOTE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# remote_fuzz(name SOURCES ... LIBS ...): a libFuzzer target, built only with REMOTE_FUZZ.
function(remote_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT REMOTE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${REMOTE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY REMOTE_FUZZ_TARGETS ${name})
endfunction()

function(remote_finish_aggregate_targets)
  get_property(threaded GLOBAL PROPERTY REMOTE_THREADED_TESTS)
  add_custom_target(threaded_tests)
  if(threaded)
    add_dependencies(threaded_tests ${threaded})
  endif()
  get_property(fuzzers GLOBAL PROPERTY REMOTE_FUZZ_TARGETS)
  add_custom_target(fuzz_targets)
  if(fuzzers)
    add_dependencies(fuzz_targets ${fuzzers})
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
  foreach(f IN LISTS fuzzers)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${f}\n")
  endforeach()
endfunction()

# remote_bench(name SOURCES ... LIBS ...): a Google Benchmark program.
function(remote_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${REMOTE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
