# Temporary: the GTK window's test alone, until the shells' tests are merged here.
include(${CMAKE_CURRENT_SOURCE_DIR}/window/window.cmake)
