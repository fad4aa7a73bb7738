# Shared compile settings: every target links xq_settings.
add_library(xq_settings INTERFACE)
target_compile_features(xq_settings INTERFACE cxx_std_20)
# -ffp-contract=off: the net-after-fees figures must be bit-identical on every machine, so no
# fused multiply-add may change a product-then-difference.
target_compile_options(xq_settings INTERFACE -Wall -Wextra -ffp-contract=off)

set(XQ_SANITIZE "" CACHE STRING "Sanitizer build: address or thread (empty for none)")
if(XQ_SANITIZE STREQUAL "address")
  target_compile_options(xq_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(xq_settings INTERFACE -fsanitize=address,undefined)
elseif(XQ_SANITIZE STREQUAL "thread")
  target_compile_options(xq_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(xq_settings INTERFACE -fsanitize=thread)
elseif(NOT XQ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "XQ_SANITIZE must be empty, address or thread")
endif()

option(XQ_FUZZ "Build libFuzzer targets (needs clang)" OFF)

# Environment every test runs in: fixed time zone, no display, no user configuration.
set(XQ_TEST_ENVIRONMENT "TZ=UTC" "QT_QPA_PLATFORM=offscreen")

# xq_add_gtest(<target> LABEL <label> SOURCES <files...> [LIBS <libs...>] [MAIN core|gui|bare]
#              [TIMEOUT <seconds>] [ZONES <time zones...>])
# Builds one GoogleTest program and registers its cases with ctest under the folder's label.
# MAIN core starts a QCoreApplication, gui a QApplication (offscreen); the default starts
# neither; bare is for a program that uses nothing of the framework layer. Every main first gives
# the program a temporary home of its own (testsupport/TestHome.h) and, but the bare one, ends the
# framework's background work before it returns (testsupport/TestEnd.h). TIMEOUT (120 s by
# default) is the normal build's: a sanitizer build multiplies it. ZONES registers every case once
# more per zone, run with TZ set to it and named "<case>@<zone>", for programs whose texts must not
# follow the machine's zone.
function(xq_add_gtest target)
  cmake_parse_arguments(ARG "" "LABEL;MAIN;TIMEOUT" "SOURCES;LIBS;ZONES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE xq_settings ${ARG_LIBS} GTest::gmock xq_tsan_suppressions)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport)
  if(ARG_MAIN STREQUAL "core")
    target_link_libraries(${target} PRIVATE xq_test_main_core)
  elseif(ARG_MAIN STREQUAL "gui")
    target_link_libraries(${target} PRIVATE xq_test_main_gui)
  elseif(ARG_MAIN STREQUAL "bare")
    target_link_libraries(${target} PRIVATE xq_test_main_bare)
  elseif(NOT ARG_MAIN)
    target_link_libraries(${target} PRIVATE xq_test_main_plain)
  else()
    message(FATAL_ERROR "xq_add_gtest(${target}): MAIN must be core, gui or bare, or left out")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The bound follows the build: the sanitizers run the same work several times slower.
  if(XQ_SANITIZE STREQUAL "thread")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  elseif(XQ_SANITIZE STREQUAL "address")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${XQ_TEST_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
  foreach(zone IN LISTS ARG_ZONES)
    set(environment ${XQ_TEST_ENVIRONMENT})
    list(FILTER environment EXCLUDE REGEX "^TZ=")
    list(APPEND environment "TZ=${zone}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_SUFFIX "@${zone}"
      PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${environment}" TIMEOUT ${ARG_TIMEOUT})
  endforeach()
endfunction()
