# Stand-in for the front-end build: embeds the small development page in gtk/devpage so that the
# window can be built and tested on its own. The front end's own build replaces this file.
find_program(TAVO_BROTLI brotli REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(devpage_dir ${CMAKE_CURRENT_SOURCE_DIR}/gtk/devpage)
# Stored order: the page, the module script, the icon, the style sheet.
set(devpage_files index.html assets/devpage.js icon.png assets/devpage.css)
set(devpage_mimes text/html text/javascript image/png text/css)
set(devpage_sources)
foreach(file IN LISTS devpage_files)
  list(APPEND devpage_sources ${devpage_dir}/${file})
endforeach()
list(JOIN devpage_files "|" devpage_files_arg)
list(JOIN devpage_mimes "|" devpage_mimes_arg)

set(devpage_cpp ${CMAKE_CURRENT_BINARY_DIR}/devpage_assets.cpp)
add_custom_command(
  OUTPUT ${devpage_cpp}
  COMMAND ${CMAKE_COMMAND} -DBROTLI=${TAVO_BROTLI} -DDIR=${devpage_dir} "-DFILES=${devpage_files_arg}"
          "-DMIMES=${devpage_mimes_arg}" -DSCRIPT=assets/devpage.js -DOUT=${devpage_cpp}
          -P ${devpage_dir}/embed.cmake
  DEPENDS ${devpage_sources} ${devpage_dir}/embed.cmake
  COMMENT "Embedding the development page"
  VERBATIM)

add_library(tavo_assets STATIC ${devpage_cpp} ${CMAKE_CURRENT_SOURCE_DIR}/assets.cpp)
target_link_libraries(tavo_assets PUBLIC tavo_core PRIVATE PkgConfig::BROTLIDEC)
tavo_warnings(tavo_assets)
