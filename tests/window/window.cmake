# The window tests, each on a virtual X server of its own that picks its own display
# (on_display.sh; Xvfb, xauth, xdotool, ImageMagick and x11-utils on the machine): the real
# tavo-launcher seen from outside, and the GTK shell driven by a probe.
set(window_dir ${CMAKE_CURRENT_LIST_DIR})

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(tavo_window_close ${window_dir}/close_window.cpp)
target_link_libraries(tavo_window_close PRIVATE PkgConfig::X11)
tavo_warnings(tavo_window_close)

add_test(NAME window
         COMMAND ${window_dir}/on_display.sh ${window_dir}/window_test.sh
                 $<TARGET_FILE:tavo-launcher> $<TARGET_FILE:tavo_window_close>)
set_tests_properties(window PROPERTIES LABELS window TIMEOUT 240)

add_executable(tavo_gtk_shell_probe ${window_dir}/shell_probe.cpp)
target_link_libraries(tavo_gtk_shell_probe PRIVATE tavo_gtk GTest::gtest GTest::gtest_main)
tavo_warnings(tavo_gtk_shell_probe)
add_test(NAME window_shell COMMAND ${window_dir}/on_display.sh $<TARGET_FILE:tavo_gtk_shell_probe>)
set_tests_properties(window_shell PROPERTIES LABELS window TIMEOUT 240)

# The main road in the real window: the launcher's own start-up with the GTK shell, the page and
# the back end, driven by the real pointer (tests/window/road_probe.cpp).
add_executable(tavo_window_road ${window_dir}/road_probe.cpp)
target_include_directories(tavo_window_road PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(tavo_window_road PRIVATE TAVO_STANDINS_DIR="${PROJECT_SOURCE_DIR}/tests/standins")
target_link_libraries(tavo_window_road PRIVATE tavo_gtk GTest::gtest)
tavo_warnings(tavo_window_road)
add_test(NAME window_road COMMAND ${window_dir}/on_display.sh $<TARGET_FILE:tavo_window_road>)
set_tests_properties(window_road PROPERTIES LABELS window TIMEOUT 600)

# Chinese in the real window: the page's Chinese interface drawn with a face the machine has
# for Chinese, not with missing-glyph boxes (tests/window/font_probe.cpp).
add_executable(tavo_window_fonts ${window_dir}/font_probe.cpp)
target_include_directories(tavo_window_fonts PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavo_window_fonts PRIVATE tavo_gtk GTest::gtest)
tavo_warnings(tavo_window_fonts)
add_test(NAME window_fonts COMMAND ${window_dir}/on_display.sh $<TARGET_FILE:tavo_window_fonts>)
set_tests_properties(window_fonts PROPERTIES LABELS window TIMEOUT 240)
