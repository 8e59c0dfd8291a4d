# Included by CTest before the tests (see zen_add_test): lists the tests of one
# GoogleTest executable and writes one CTest entry per test suite, named
# "Suite.*" (plus the suffix), that runs the suite's tests in one process.
#
# Variables: EXE (the executable), EXECUTOR (an emulator or empty), OUT (the
# file written), SUFFIX, LABELS, TEST_TIMEOUT, TEST_ENV (the entries'
# properties), WORK_DIR (their working directory), LIST_TIMEOUT (of the
# listing, seconds).

function(zen_quote out value)
  set(eq "==")
  while(value MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

function(zen_write_suite_tests)
  execute_process(COMMAND ${EXECUTOR} "${EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
    TIMEOUT ${LIST_TIMEOUT})
  if(NOT rc EQUAL 0)
    # An executable that cannot list its tests fails under its own name, and
    # the next run lists it again.
    zen_quote(q_exe "${EXE}")
    get_filename_component(name "${EXE}" NAME)
    file(WRITE "${OUT}" "add_test(${name}_NOT_LISTED${SUFFIX} ${q_exe} --gtest_list_tests)\n")
    file(WRITE "${OUT}.retry" "${rc}\n${errors}")
    return()
  endif()
  file(REMOVE "${OUT}.retry")

  # Suites come as "Suite." lines (parameterised ones with a comment after),
  # their tests as indented lines. Suites whose tests are all disabled get no
  # entry; GoogleTest skips disabled tests under a filter anyway.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(live_${suite} 0)
      set(count_${suite} 0)
      list(APPEND suites "${suite}")
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      math(EXPR count_${suite} "${count_${suite}} + 1")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
        set(live_${suite} 1)
      endif()
    endif()
  endforeach()

  set(script "")
  zen_quote(q_exe "${EXE}")
  set(q_executor "")
  foreach(arg IN LISTS EXECUTOR)
    zen_quote(q "${arg}")
    string(APPEND q_executor " ${q}")
  endforeach()
  zen_quote(q_labels "${LABELS}")
  zen_quote(q_env "${TEST_ENV}")
  zen_quote(q_dir "${WORK_DIR}")
  set(q_props " WORKING_DIRECTORY ${q_dir} LABELS ${q_labels} TIMEOUT ${TEST_TIMEOUT} ENVIRONMENT ${q_env}")
  foreach(suite IN LISTS suites)
    if(NOT live_${suite})
      continue()
    endif()
    zen_quote(q_name "${suite}.*${SUFFIX}")
    zen_quote(q_filter "--gtest_filter=${suite}.*")
    string(APPEND script "add_test(${q_name}${q_executor} ${q_exe} ${q_filter})\n")
    string(APPEND script "set_tests_properties(${q_name} PROPERTIES${q_props})\n")
    # One test alone keeps GoogleTest's own skip report; in a longer suite a
    # skipped test must not hide the others' results.
    if(count_${suite} EQUAL 1)
      string(APPEND script "set_tests_properties(${q_name} PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    endif()
  endforeach()
  file(WRITE "${OUT}" "${script}")
endfunction()

zen_write_suite_tests()
