# The window test: the real tavo-launcher under a virtual X server (xvfb-run, xdotool,
# ImageMagick and x11-utils on the machine).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(tavo_window_close ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
target_link_libraries(tavo_window_close PRIVATE PkgConfig::X11)
tavo_warnings(tavo_window_close)

add_test(NAME window
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_test.sh $<TARGET_FILE:tavo-launcher>
                 $<TARGET_FILE:tavo_window_close>)
set_tests_properties(window PROPERTIES LABELS window TIMEOUT 240)
