# Helpers shared by every component's CMakeLists.txt.

set(ZEN_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
set(ZEN_BENCH_DIR ${PROJECT_SOURCE_DIR}/bench)

# zen_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS unit|gui|oracle] [ENV K=V ...]
#              [ZONED] [SUITES])
# One GoogleTest executable; every test in it becomes a CTest entry,
# "Suite.Case", run in a process of its own. ZONED registers every entry once
# per pinned time zone (TZ through the test's environment), with the zone as
# suffix: Suite.Case.UTC, Suite.Case.Berlin, ...
# SUITES makes each test suite one entry instead, "Suite.*", whose tests run
# in one process: for executables whose every start is dear (those that load
# Qt's GUI libraries or OpenCV's image codecs, whose start-up alone costs
# about a CPU-second under the sanitizers). ctest -R Suite selects a suite;
# a failure's output names the failing test. ZEN_TEST_PER_CASE=ON turns
# SUITES off everywhere, for one entry per test.
set(ZEN_TEST_ZONES "UTC=UTC" "Berlin=Europe/Berlin" "Tokyo=Asia/Tokyo" "NewYork=America/New_York")
option(ZEN_TEST_PER_CASE "One CTest entry and process per test, also where zen_add_test says SUITES" OFF)
set(ZEN_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZenSuiteTests.cmake)
# Compile options for test sources only (after the build type's own, so an
# optimisation level here wins). The sanitizer preset compiles the tests at
# -Og: their long assertion-heavy functions cost twice as much at -O1, and the
# code they test keeps the build's own level.
set(ZEN_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for test sources")
function(zen_test_compile_options target)
  if(ZEN_TEST_COMPILE_OPTIONS)
    target_compile_options(${target} PRIVATE ${ZEN_TEST_COMPILE_OPTIONS})
  endif()
endfunction()
# Qt wants a runtime folder (XDG_RUNTIME_DIR, mode 0700); without one it
# makes /tmp/runtime-<user> and leaves it behind. The tests get one in the
# build tree, made whenever CTest reads the tests (before any other test
# file), and CTest itself too: the test executables it lists at that time
# (zen_add_test) start Qt as well.
set(ZEN_TEST_RUNTIME_DIR ${PROJECT_BINARY_DIR}/test-runtime)
if(ZEN_BUILD_TESTS)
  file(WRITE ${PROJECT_BINARY_DIR}/zen_test_runtime.cmake
    "file(MAKE_DIRECTORY [==[${ZEN_TEST_RUNTIME_DIR}]==])\n"
    "file(CHMOD [==[${ZEN_TEST_RUNTIME_DIR}]==] PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)\n"
    "set(ENV{XDG_RUNTIME_DIR} [==[${ZEN_TEST_RUNTIME_DIR}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/zen_test_runtime.cmake)
endif()
function(zen_add_test name)
  cmake_parse_arguments(T "ZONED;SUITES" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT ZEN_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  zen_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test keeps its files in a scratch folder of its own (scratch_dir.h).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/testsupport)
  target_compile_definitions(${name} PRIVATE
    ZEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZEN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZEN_PYTHON="/usr/bin/python3")
  # Program data (templates) stays inside the build tree.
  set(env "QT_QPA_PLATFORM=offscreen;ZENTARO_TRACE=;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home;XDG_RUNTIME_DIR=${ZEN_TEST_RUNTIME_DIR};${T_ENV}")
  set(zones "-")
  if(T_ZONED)
    set(zones ${ZEN_TEST_ZONES})
  endif()
  foreach(zone IN LISTS zones)
    set(suffix "")
    set(zone_env "${env}")
    if(T_ZONED)
      string(REPLACE "=" ";" pair "${zone}")
      list(GET pair 0 tag)
      list(GET pair 1 tz)
      set(suffix ".${tag}")
      set(zone_env "TZ=${tz};${env}")
    endif()
    if(T_SUITES AND NOT ZEN_TEST_PER_CASE)
      zen_add_suite_tests(${name} "${suffix}" "${T_LABELS}" ${T_TIMEOUT} "${zone_env}")
    else()
      # gtest_discover_tests flattens a list given in PROPERTIES, so that
      # only the first variable of ENVIRONMENT would reach the tests; the
      # whole list is set from a file CTest reads after the discovered one.
      string(MAKE_C_IDENTIFIER "${name}${suffix}_TESTS" list_var)
      gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        TEST_SUFFIX "${suffix}"
        TEST_LIST ${list_var}
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
      set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${list_var}_env.cmake")
      file(GENERATE OUTPUT "${env_file}" CONTENT
        "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES ENVIRONMENT [==[${zone_env}]==])\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
    endif()
  endforeach()
endfunction()

# zen_add_suite_tests(TARGET SUFFIX LABELS TIMEOUT ENV): the per-suite
# entries of zen_add_test, listed when CTest starts (as GoogleTest's PRE_TEST
# discovery does) and again whenever the executable is newer than the list.
function(zen_add_suite_tests target suffix labels timeout env)
  string(MAKE_C_IDENTIFIER "${suffix}" tag)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites${tag}")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${base}.cmake]==] OR EXISTS [==[${base}.cmake.retry]==] OR\n"
    "     NOT [==[${base}.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${base}.cmake]==] IS_NEWER_THAN [==[${ZEN_SUITE_TESTS_SCRIPT}]==] OR\n"
    "     NOT [==[${base}.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(EXE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(EXECUTOR [==[${emulator}]==])\n"
    "    set(OUT [==[${base}.cmake]==])\n"
    "    set(SUFFIX [==[${suffix}]==])\n"
    "    set(LABELS [==[${labels}]==])\n"
    "    set(TEST_TIMEOUT [==[${timeout}]==])\n"
    "    set(TEST_ENV [==[${env}]==])\n"
    "    set(WORK_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(LIST_TIMEOUT 120)\n"
    "    include([==[${ZEN_SUITE_TESTS_SCRIPT}]==])\n"
    "  endif()\n"
    "  include([==[${base}.cmake]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT${suffix} ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# zen_add_zoned_test(NAME ...): zen_add_test(NAME ZONED ...).
function(zen_add_zoned_test name)
  zen_add_test(${name} ZONED ${ARGN})
endfunction()

# zen_add_fuzz(NAME SOURCE fuzz_x.cpp LIBS ...)
# With ZEN_FUZZ a libFuzzer binary (all of them: target zen_fuzz_targets);
# otherwise the same entry point behind a replay main that runs every file of
# fuzz/corpus/NAME, registered as a test.
function(zen_add_fuzz name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  if(ZEN_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # One target builds them all (scripts/test, scripts/fuzz all).
    if(NOT TARGET zen_fuzz_targets)
      add_custom_target(zen_fuzz_targets)
    endif()
    add_dependencies(zen_fuzz_targets ${name})
  elseif(ZEN_BUILD_TESTS)
    # One replay driver, compiled once, for every target.
    if(NOT TARGET zen_fuzz_replay_main)
      add_library(zen_fuzz_replay_main OBJECT ${ZEN_FUZZ_DIR}/replay_main.cpp)
      zen_test_compile_options(zen_fuzz_replay_main)
    endif()
    add_executable(${name} ${F_SOURCE})
    zen_test_compile_options(${name})
    target_link_libraries(${name} PRIVATE zen_fuzz_replay_main ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name} ${ZEN_FUZZ_DIR}/corpus/${name})
    set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 600)
  endif()
endfunction()

# zen_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark binary, bench preset only.
function(zen_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEN_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# Precompiled headers for the heavy third-party headers. Not in unity
# builds: a target there has one to four translation units, and building the
# header image (hundreds of MB for Qt) costs more than those few parses save.
function(zen_pch_opencv target)
  if(NOT ZEN_UNITY)
    target_precompile_headers(${target} PRIVATE <opencv2/core.hpp> <opencv2/imgproc.hpp>)
  endif()
endfunction()
function(zen_pch_qt target)
  if(NOT ZEN_UNITY)
    target_precompile_headers(${target} PRIVATE <QtCore> <QtGui>)
  endif()
endfunction()

# zen_avx2_source(TARGET SOURCE DEFINE)
# One source of TARGET holds row loops in 256-bit registers: it is built for
# AVX2 and FMA with contraction off (only its written-out fused steps fuse),
# with the definitions OpenCV's 256-bit universal intrinsics expect, and
# DEFINE=1 tells the target's other files that it is there (they call it only
# where the processor has AVX2 and FMA). Elsewhere nothing happens.
function(zen_avx2_source target source define)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_source_files_properties(${source} PROPERTIES
      COMPILE_OPTIONS "-mavx2;-mfma;-mf16c;-mpopcnt;-ffp-contract=off"
      COMPILE_DEFINITIONS "CV_AVX2=1;CV_AVX=1;CV_SSE4_2=1;CV_SSE4_1=1;CV_SSSE3=1;CV_SSE3=1;CV_POPCNT=1;CV_FP16=1"
      SKIP_PRECOMPILE_HEADERS ON)
    target_compile_definitions(${target} PRIVATE ${define}=1)
  endif()
endfunction()

# zen_add_xvfb_test(NAME COMMAND cmd [args ...] [ENV K=V ...] [TIMEOUT s] [WM] [SCREEN WxHxD])
# A test that needs a real screen (a screen grab, say): run on an X server of
# its own (scripts/with-xvfb: Xvfb with one screen, 1280x1024x24 unless SCREEN
# says otherwise, on a display it picks itself) with Qt's xcb platform,
# labelled gui. WM runs the openbox
# window manager on it too, for tests of stacking, placement and decorations.
# The script's own limit ends a hung test (and takes the servers down) before
# CTest's does. Tests that only draw widgets stay offscreen with zen_add_test.
function(zen_add_xvfb_test name)
  cmake_parse_arguments(X "WM" "TIMEOUT;SCREEN" "COMMAND;ENV" ${ARGN})
  if(NOT ZEN_BUILD_TESTS)
    return()
  endif()
  if(NOT X_TIMEOUT)
    set(X_TIMEOUT 600)
  endif()
  find_program(ZEN_XVFB Xvfb)
  if(NOT ZEN_XVFB)
    message(WARNING "Xvfb not found (package xvfb): ${name} is not registered")
    return()
  endif()
  set(runner ${PROJECT_SOURCE_DIR}/scripts/with-xvfb --timeout)
  math(EXPR inner "${X_TIMEOUT} - 30")
  list(APPEND runner ${inner})
  if(X_SCREEN)
    list(APPEND runner --screen ${X_SCREEN})
  endif()
  if(X_WM)
    find_program(ZEN_OPENBOX openbox)
    if(NOT ZEN_OPENBOX)
      message(WARNING "openbox not found (package openbox): ${name} is not registered")
      return()
    endif()
    list(APPEND runner --wm)
  endif()
  add_test(NAME ${name} COMMAND ${runner} -- ${X_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT ${X_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;ZENTARO_TRACE=;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home;XDG_RUNTIME_DIR=${ZEN_TEST_RUNTIME_DIR};${X_ENV}")
endfunction()
