# Front-end unit tests: string tables and translation, run by node's own test
# runner straight from the sources (no bundle needed).
find_program(TAVO_NODE node REQUIRED)
add_test(NAME ui_strings COMMAND ${TAVO_NODE} --test ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(ui_strings PROPERTIES LABELS ui)
