# Included at the end of the top-level directory (inject.cmake).
# The front end as a WebAssembly module (its C interface the boundary),
# our JavaScript wrapper over it, and the page, all inlined into one static
# file: site/index.html, which opens from any static server and from file://.
find_program(VEK_NODE node REQUIRED)
set(VEK_PLAYGROUND_BIN ${PROJECT_BINARY_DIR}/playground)

# The C functions the module exports: the interface the wrapper uses.
set(exports vek_version vek_tokenize vek_expressions_count vek_expression_text
            vek_expression_span vek_expressions_copy_lines vek_expressions_free
            vek_tokens_new vek_tokens_count vek_tokens_at vek_tokens_free
            vek_classify vek_classify_token vek_value_text vek_value_free
            vek_diagnostics_new vek_diagnostics_count vek_diagnostics_at vek_diagnostics_free
            vek_tokens_copy vek_diagnostics_copy
            vek_document_new vek_document_edit vek_document_last_change vek_document_expressions
            vek_document_tokens vek_document_diagnostics vek_document_token_after
            vek_document_diagnostic_after vek_document_gravest vek_document_severity_count
            vek_document_line_count vek_document_line_start vek_document_place vek_document_size
            vek_document_copy_source vek_document_free vek_playground_layout
            vek_error_status vek_error_message vek_error_offset vek_error_free malloc free)
list(TRANSFORM exports PREPEND "'_")
list(TRANSFORM exports APPEND "'")
list(JOIN exports "," exports)

add_executable(vek_module ${VEK_PLAYGROUND_DIR}/layout.cpp)
target_link_libraries(vek_module PRIVATE vek_lib)
target_include_directories(vek_module PRIVATE ${PROJECT_SOURCE_DIR}/code)
# Emscripten's link step runs its JavaScript optimizer under node, which
# needs Debian's acorn: the machine's node may not look where Debian puts it.
find_path(VEK_NODE_MODULES acorn PATHS /usr/share/nodejs /usr/lib/nodejs NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(VEK_NODE_MODULES)
  set_property(TARGET vek_module PROPERTY RULE_LAUNCH_LINK
               "${CMAKE_COMMAND} -E env NODE_PATH=${VEK_NODE_MODULES}")
endif()
set_target_properties(vek_module PROPERTIES OUTPUT_NAME vek-module SUFFIX .js
                                            RUNTIME_OUTPUT_DIRECTORY ${VEK_PLAYGROUND_BIN})
# One file that Node and a browser both load, the module inside it: a page
# opened from file:// may not fetch a .wasm beside it. The library's
# exceptions are WebAssembly's own (-fwasm-exceptions), all caught inside.
target_link_options(vek_module PRIVATE
  --no-entry -sMODULARIZE=1 -sEXPORT_NAME=createVekModule -sENVIRONMENT=web,node
  -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sFILESYSTEM=0
  "-sEXPORTED_FUNCTIONS=[${exports}]" -sEXPORTED_RUNTIME_METHODS=[]
  -sINCOMING_MODULE_JS_API=[wasmBinary] -sTEXTDECODER=2)

set(site ${VEK_PLAYGROUND_BIN}/site)
# The wrapper and the model, which build.mjs also copies beside the module.
set(api_sources vek-layout.js vek-document.js vek-api.js model.js)
set(page_sources index.html page.css page-text.js page-lists.js page-columns.js page-window.js
                 page-history.js page-highlight.js page-link.js page.js build.mjs examples.json
                 ${api_sources}
                 ${PROJECT_SOURCE_DIR}/examples/sample.vek)
list(TRANSFORM page_sources PREPEND ${VEK_PLAYGROUND_DIR}/ REGEX "^[^/]")
list(TRANSFORM api_sources PREPEND ${VEK_PLAYGROUND_BIN}/)
add_custom_command(
  OUTPUT ${site}/index.html ${api_sources}
  COMMAND ${VEK_NODE} ${VEK_PLAYGROUND_DIR}/build.mjs $<TARGET_FILE:vek_module>
          ${PROJECT_SOURCE_DIR}/examples/sample.vek ${site} ${VEK_PLAYGROUND_BIN}
  DEPENDS vek_module ${page_sources}
  COMMENT "Inlining the module into the playground's page")
add_custom_target(playground ALL DEPENDS ${site}/index.html)
