# Writes camera.js for the page: the camera's key identifiers by their
# hosts' names (kCamKeyNames) and the LCD's size, read from the seam's
# header so that the page types none of them again.
#   cmake -DHEADER=shell/CameraServices.h -DOUT=camera.js -P camera_js.cmake
file(READ ${HEADER} text)

# kCamKeyXxx = N, in the enum.
string(REGEX MATCHALL "kCam[A-Za-z0-9]+ = [0-9]+" numbers "${text}")
foreach(pair IN LISTS numbers)
  string(REGEX MATCH "^(kCam[A-Za-z0-9]+) = ([0-9]+)$" _ "${pair}")
  set(value_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

# {"name", kCamKeyXxx}, in kCamKeyNames.
string(REGEX MATCH "kCamKeyNames\\[\\] = {[^;]*};" table "${text}")
string(REGEX MATCHALL "{\"[a-z]+\", kCam[A-Za-z0-9]+}" entries "${table}")
set(keys)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "{\"([a-z]+)\", (kCam[A-Za-z0-9]+)}" _ "${entry}")
  if(NOT DEFINED value_${CMAKE_MATCH_2})
    message(FATAL_ERROR "${HEADER}: no value for ${CMAKE_MATCH_2}")
  endif()
  list(APPEND keys "${CMAKE_MATCH_1}: ${value_${CMAKE_MATCH_2}}")
endforeach()
foreach(name kCamKeyIdLimit kCamLcdWidth kCamLcdHeight)
  if(NOT DEFINED value_${name})
    message(FATAL_ERROR "${HEADER}: no value for ${name}")
  endif()
endforeach()
list(LENGTH keys count)
if(count LESS 8)
  message(FATAL_ERROR "${HEADER}: kCamKeyNames not found or short (${count} keys)")
endif()
list(JOIN keys ", " keysText)

file(WRITE ${OUT} "// Made by the build from shell/CameraServices.h; do not edit.
'use strict';

// The camera's key identifiers by name, as key scripts name them.
const CAMERA_KEYS = Object.freeze({ ${keysText} });
// Every key identifier is below this.
const CAMERA_KEY_LIMIT = ${value_kCamKeyIdLimit};
const LCD_WIDTH = ${value_kCamLcdWidth};
const LCD_HEIGHT = ${value_kCamLcdHeight};
")
