# The embedded front end: ui/ is bundled by its own build (node + esbuild), then every file is
# compressed with the brotli tool into a generated C++ source. `tavo_assets` is that source with
# the lookup and decompression of assets.cpp; both shells link it.
set(TAVO_UI_DIR ${PROJECT_SOURCE_DIR}/ui)

if(NOT EXISTS ${TAVO_UI_DIR}/node_modules/esbuild/package.json
   OR NOT EXISTS ${TAVO_UI_DIR}/node_modules/lucide/package.json
   OR NOT EXISTS ${TAVO_UI_DIR}/node_modules/playwright-core/package.json)
  message(FATAL_ERROR
    "The front end's packages are not installed (${TAVO_UI_DIR}/node_modules is missing or "
    "incomplete). Run `npm ci --prefix ui` in ${PROJECT_SOURCE_DIR}, then configure again.")
endif()

find_program(TAVO_NODE node REQUIRED)
find_program(TAVO_BROTLI brotli REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

file(GLOB_RECURSE TAVO_UI_SOURCES CONFIGURE_DEPENDS ${TAVO_UI_DIR}/src/*)
set(TAVO_UI_DIST ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
set(TAVO_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp)

add_custom_command(
  OUTPUT ${TAVO_ASSETS_CPP}
  COMMAND ${TAVO_NODE} ${TAVO_UI_DIR}/build.mjs ${TAVO_UI_DIST}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/embed_assets.py
          --dist ${TAVO_UI_DIST} --brotli ${TAVO_BROTLI} --output ${TAVO_ASSETS_CPP}
  DEPENDS ${TAVO_UI_SOURCES}
          ${TAVO_UI_DIR}/index.html
          ${TAVO_UI_DIR}/icon.png
          ${TAVO_UI_DIR}/build.mjs
          ${TAVO_UI_DIR}/package-lock.json
          ${PROJECT_SOURCE_DIR}/cmake/embed_assets.py
  WORKING_DIRECTORY ${TAVO_UI_DIR}
  COMMENT "Building the front end and embedding it"
  VERBATIM)

add_library(tavo_assets STATIC ${TAVO_ASSETS_CPP} ${CMAKE_CURRENT_SOURCE_DIR}/assets.cpp)
target_link_libraries(tavo_assets PUBLIC tavo_core PRIVATE PkgConfig::BROTLIDEC)
tavo_warnings(tavo_assets)
