# The page: `vite build` whenever a file of ui/ changes, then scripts/embed.mjs
# turns the build folder into the C++ table that tarnel_app compiles in.
# Included from the top-level CMakeLists.txt (a custom command's output must be
# a source of a target in the same directory to get its rule).
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  message(FATAL_ERROR "Node.js is needed to build the page; run scripts/install-deps")
endif()
set(TARNEL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
if(NOT EXISTS ${TARNEL_UI_DIR}/node_modules/vite/bin/vite.js)
  message(FATAL_ERROR "The page's npm packages are missing (ui/node_modules); run scripts/install-deps")
endif()

# The mark served as /logo.png: the 256-pixel image of the program's icon.
set(TARNEL_LOGO ${TARNEL_UI_DIR}/placeholder/logo.png)
set(TARNEL_UI_DIST ${CMAKE_BINARY_DIR}/ui/dist)
set(TARNEL_PAGE_TABLE ${CMAKE_BINARY_DIR}/ui/page_table.cpp)

file(GLOB_RECURSE TARNEL_UI_SOURCES CONFIGURE_DEPENDS ${TARNEL_UI_DIR}/src/*)
# The page's tests are not part of the bundle.
list(FILTER TARNEL_UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$|/test/")

add_custom_command(
  OUTPUT ${TARNEL_PAGE_TABLE} ${TARNEL_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env TARNEL_LOGO=${TARNEL_LOGO}
          ${NODE_PROGRAM} node_modules/vite/bin/vite.js build --outDir ${TARNEL_UI_DIST} --emptyOutDir
          --logLevel warn
  COMMAND ${NODE_PROGRAM} scripts/embed.mjs ${TARNEL_UI_DIST} ${TARNEL_PAGE_TABLE}
  WORKING_DIRECTORY ${TARNEL_UI_DIR}
  DEPENDS ${TARNEL_UI_SOURCES} ${TARNEL_UI_DIR}/index.html ${TARNEL_UI_DIR}/vite.config.ts
          ${TARNEL_UI_DIR}/tsconfig.json ${TARNEL_UI_DIR}/package-lock.json
          ${TARNEL_UI_DIR}/scripts/embed.mjs ${TARNEL_LOGO}
  COMMENT "Building the page and embedding it"
  VERBATIM)
target_sources(tarnel_app PRIVATE ${TARNEL_PAGE_TABLE})

# The page tests of tests/app compare the table with the build folder and make
# damaged tables of their own with the brotli encoder.
pkg_check_modules(BROTLIENC IMPORTED_TARGET libbrotlienc)
function(tarnel_page_test_deps)
  if(TARGET test_app)
    target_compile_definitions(test_app PRIVATE TARNEL_UI_DIST="${TARNEL_UI_DIST}")
    target_link_libraries(test_app PRIVATE PkgConfig::BROTLIENC)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tarnel_page_test_deps)
