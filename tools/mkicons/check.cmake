# Runs the icon generator into a scratch folder and compares every file it
# writes with the committed one byte for byte.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${EMULATOR} ${GENERATOR} ${SOURCE_DIR}/art/cells16.txt ${WORK_DIR}
    ${WORK_DIR}/window_icon_art.h
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mkicons failed: ${status}")
endif()
set(pairs "window_icon_art.h=frontend/window_icon_art.h")
foreach(size 16 32 48 64 128 192 256 512)
  list(APPEND pairs "quibrox-${size}.png=art/icons/quibrox-${size}.png")
endforeach()
foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${made} ${SOURCE_DIR}/${committed}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${committed} differs from what art/cells16.txt makes: run 'ninja icons'")
  endif()
endforeach()
