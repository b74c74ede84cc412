# The platform layer's own tests start real children: argv_echo writes back its argument vector
# as the system read it; test_child reports on itself, starts a grandchild or makes links.
# Both land beside tavo_unit_tests, which finds them next to its own executable.
add_executable(tavo_argv_echo ${CMAKE_CURRENT_LIST_DIR}/argv_echo.cpp)
tavo_warnings(tavo_argv_echo)
add_executable(tavo_test_child ${CMAKE_CURRENT_LIST_DIR}/test_child.cpp)
target_link_libraries(tavo_test_child PRIVATE tavo_core)
tavo_warnings(tavo_test_child)

add_dependencies(tavo_unit_tests tavo_argv_echo tavo_test_child)
target_compile_definitions(tavo_unit_tests PRIVATE
  TAVO_ARGV_ECHO="$<TARGET_FILE_NAME:tavo_argv_echo>"
  TAVO_TEST_CHILD="$<TARGET_FILE_NAME:tavo_test_child>")
