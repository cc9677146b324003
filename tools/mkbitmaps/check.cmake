# Runs the generator into a scratch folder and compares its output with the
# committed card bitmaps byte for byte. EMULATOR runs a cross-built
# generator (empty for a native build).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${EMULATOR} ${GENERATOR}
    ${SOURCE_DIR}/art/font8.txt ${WORK_DIR}/qbxfont8.bmp
    ${SOURCE_DIR}/art/cells16.txt ${WORK_DIR}/qbxcel16.bmp
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mkbitmaps failed: ${status}")
endif()
foreach(name qbxfont8.bmp qbxcel16.bmp)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files
      ${WORK_DIR}/${name} ${SOURCE_DIR}/card/system/${name}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "card/system/${name} differs from what art/ makes: run 'ninja bitmaps'")
  endif()
endforeach()
