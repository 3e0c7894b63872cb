# Included at the end of the top-level directory (playground/inject.cmake).
# The front end as a WebAssembly module (its C interface the boundary) and
# the JavaScript package over it: javascript/ of the build holds the package as npm
# takes it (package.json, the wrapper, the module), and npm pack makes
# vek-VERSION.tgz of it beside the folder.
find_program(VEK_NODE node REQUIRED)
find_program(VEK_NPM npm)
set(VEK_JAVASCRIPT_DIR ${PROJECT_SOURCE_DIR}/javascript)
# Where the module is built (the tests and the page find it there).
set(VEK_MODULE_BIN ${PROJECT_BINARY_DIR}/playground)
set(VEK_PACKAGE_BIN ${PROJECT_BINARY_DIR}/javascript)

# The package's version is the project's.
file(READ ${VEK_JAVASCRIPT_DIR}/package.json manifest)
string(JSON package_version GET "${manifest}" version)
if(NOT package_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "javascript/package.json has version ${package_version}, the project ${PROJECT_VERSION}")
endif()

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
            vek_document_copy_source vek_document_free vek_module_layout
            vek_error_status vek_error_message vek_error_offset vek_error_free malloc free)
list(TRANSFORM exports PREPEND "'_")
list(TRANSFORM exports APPEND "'")
list(JOIN exports "," exports)

add_executable(vek_module ${VEK_JAVASCRIPT_DIR}/layout.cpp)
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
                                            RUNTIME_OUTPUT_DIRECTORY ${VEK_MODULE_BIN})
# One file, an ES module, that Node and a browser both import, the module's
# WebAssembly inside it: a page opened from file:// may not fetch a .wasm
# beside it. It is built for the web alone: emscripten's own Node code reads
# CommonJS names an ES module has not, and the web's code runs in Node as it
# is (the WebAssembly taken from the module's data: address or handed over).
# The library's exceptions are WebAssembly's own (-fwasm-exceptions), all
# caught inside.
target_link_options(vek_module PRIVATE
  --no-entry -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createVekModule -sENVIRONMENT=web
  -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sFILESYSTEM=0
  "-sEXPORTED_FUNCTIONS=[${exports}]" -sEXPORTED_RUNTIME_METHODS=[]
  -sINCOMING_MODULE_JS_API=[wasmBinary] -sTEXTDECODER=2)

# The package: its files as they are, the module and the licence.
set(VEK_PACKAGE_SOURCES package.json index.js index.d.ts core.js core-document.js layout.js
                        common.js)
set(package_files ${VEK_PACKAGE_SOURCES})
list(TRANSFORM package_files PREPEND ${VEK_PACKAGE_BIN}/)
set(package_sources ${VEK_PACKAGE_SOURCES})
list(TRANSFORM package_sources PREPEND ${VEK_JAVASCRIPT_DIR}/)
add_custom_command(
  OUTPUT ${package_files} ${VEK_PACKAGE_BIN}/vek-module.js ${VEK_PACKAGE_BIN}/LICENSE
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEK_PACKAGE_BIN}
  COMMAND ${CMAKE_COMMAND} -E copy ${package_sources} ${VEK_PACKAGE_BIN}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vek_module> ${VEK_PACKAGE_BIN}/vek-module.js
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${VEK_PACKAGE_BIN}/LICENSE
  DEPENDS vek_module ${package_sources} ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Assembling the JavaScript package")
set(package_outputs ${package_files} ${VEK_PACKAGE_BIN}/vek-module.js)
if(VEK_NPM)
  set(VEK_TARBALL ${PROJECT_BINARY_DIR}/vek-${PROJECT_VERSION}.tgz)
  add_custom_command(
    OUTPUT ${VEK_TARBALL}
    COMMAND ${VEK_NPM} pack --silent --pack-destination ${PROJECT_BINARY_DIR}
    WORKING_DIRECTORY ${VEK_PACKAGE_BIN}
    DEPENDS ${package_outputs} ${VEK_PACKAGE_BIN}/LICENSE
    COMMENT "Packing the JavaScript package")
  list(APPEND package_outputs ${VEK_TARBALL})
else()
  message(STATUS "npm not found: the JavaScript package is assembled, not packed")
endif()
add_custom_target(javascript_package ALL DEPENDS ${package_outputs})
