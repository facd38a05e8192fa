# Lays out what the tests look at, afresh each run:
#   MODE=install  cmake --install into ROOT/usr (ROOT as a system's root)
#   MODE=package  the Debian package, made by CPack in OUT
# BUILD_DIR is the build tree.
if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${ROOT})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${ROOT}/usr
                  OUTPUT_QUIET RESULT_VARIABLE rc)
elseif(MODE STREQUAL "package")
  file(REMOVE_RECURSE ${OUT})
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT}
                  RESULT_VARIABLE rc)
else()
  message(FATAL_ERROR "MODE must be install or package")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${MODE} failed: ${rc}")
endif()
