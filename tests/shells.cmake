# Tests of the shells. Browser tests: node's test runner with playwright-core and the machine's
# chromium, each file against its own tavo-launcher-http.
find_program(TAVO_NODE node REQUIRED)
find_program(TAVO_CHROMIUM chromium)
if(NOT TAVO_CHROMIUM)
  set(TAVO_CHROMIUM /usr/bin/chromium)
endif()

file(GLOB TAVO_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.test.mjs)
foreach(test_file IN LISTS TAVO_E2E_TESTS)
  get_filename_component(test_name ${test_file} NAME)
  string(REGEX REPLACE "\\.test\\.mjs$" "" test_name ${test_name})
  add_test(NAME e2e.${test_name} COMMAND ${TAVO_NODE} --test ${test_file})
  set_tests_properties(e2e.${test_name} PROPERTIES
    LABELS e2e
    TIMEOUT 180
    ENVIRONMENT "TAVO_LAUNCHER_HTTP=$<TARGET_FILE:tavo-launcher-http>;CHROMIUM_PATH=${TAVO_CHROMIUM};TAVO_DEMO_NUP=$<TARGET_FILE:tavo_demo_nup>")
endforeach()

include(${CMAKE_CURRENT_SOURCE_DIR}/window/window.cmake OPTIONAL)
