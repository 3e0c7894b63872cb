# Included at the end of the top-level directory (inject.cmake), after the
# JavaScript package's targets (javascript/targets.cmake): the page, built
# on the package's wrapper and its module, all inlined into one static
# file: site/index.html, which opens from any static server and from file://.
set(VEK_PLAYGROUND_BIN ${PROJECT_BINARY_DIR}/playground)
set(site ${VEK_PLAYGROUND_BIN}/site)

# The page's own files and the model; build.mjs bundles them with the
# package's.
set(page_sources index.html page.css page-text.js page-lists.js page-columns.js page-window.js
                 page-history.js page-highlight.js page-link.js page.js build.mjs examples.json
                 model.js bundle.mjs ${PROJECT_SOURCE_DIR}/examples/sample.vek)
list(TRANSFORM page_sources PREPEND ${VEK_PLAYGROUND_DIR}/ REGEX "^[^/]")
set(package_sources ${VEK_PACKAGE_SOURCES})
list(TRANSFORM package_sources PREPEND ${VEK_JAVASCRIPT_DIR}/)
# The package as it is assembled (its files are those sources and the
# module, on which the page's rule depends for its own files' changes).
add_custom_command(
  OUTPUT ${site}/index.html
  COMMAND ${VEK_NODE} ${VEK_PLAYGROUND_DIR}/build.mjs ${VEK_PACKAGE_BIN}
          ${PROJECT_SOURCE_DIR}/examples/sample.vek ${site}
  DEPENDS javascript_package vek_module ${page_sources} ${package_sources}
  COMMENT "Inlining the package and its module into the playground's page")
add_custom_target(playground ALL DEPENDS ${site}/index.html)
