# The wasm preset includes this file at the end of project(vek): the
# module, the JavaScript package and the playground's targets are added
# once the top-level directory has defined the library's, so that the
# native build files stay as they are.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "the playground is built with emscripten's toolchain (the wasm preset)")
endif()
set(VEK_PLAYGROUND_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${VEK_PLAYGROUND_DIR}/../javascript/targets.cmake)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${VEK_PLAYGROUND_DIR}/targets.cmake)
