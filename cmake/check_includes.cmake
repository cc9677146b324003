# The include rules of HACKING.md, checked over the sources: every quoted
# include of a file in a folder must start with one of the prefixes that
# folder may include. Run by ctest (include_rules) as
#   cmake -DQBX_ROOT=. -P cmake/check_includes.cmake
# and fails with each include that breaks a rule, by file and line.
if(NOT QBX_ROOT)
  message(FATAL_ERROR "usage: cmake -DQBX_ROOT=SOURCE_FOLDER -P check_includes.cmake")
endif()
get_filename_component(QBX_ROOT "${QBX_ROOT}" ABSOLUTE)

# folder (its files, not those below it) | allowed include prefixes
set(rules
  "host|host/,shell/CameraServices.h"
  "host/null|shell/CameraServices.h,shell/Main.h"
  "shell|shell/,graphics/,game/"
  "graphics|shell/,graphics/,game/"
  "graphics/x86|shell/,graphics/"
  "game|shell/,graphics/,game/"
  "frontend|frontend/,host/,shell/,graphics/,game/"
  "web|web/,frontend/,host/,shell/")

set(broken)
foreach(rule IN LISTS rules)
  string(REGEX REPLACE "[|,]" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 allowed)
  file(GLOB files ${QBX_ROOT}/${folder}/*.cpp ${QBX_ROOT}/${folder}/*.h)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target ${CMAKE_MATCH_1})
        set(ok FALSE)
        foreach(prefix IN LISTS allowed)
          string(FIND "${target}" "${prefix}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          file(RELATIVE_PATH rel ${QBX_ROOT} ${f})
          list(JOIN allowed ", " allowedText)
          list(APPEND broken "${rel}:${n}: includes ${target}; ${folder}/ may include only ${allowedText}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  list(JOIN broken "\n" text)
  message(FATAL_ERROR "include rules broken (see HACKING.md):\n${text}")
endif()
message(STATUS "include rules hold")
