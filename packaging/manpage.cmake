# Writes a manual page from a program's --help, so the two cannot drift:
#   cmake -DPROGRAM=... -DTEMPLATE=page.6.in -DOUT=page.6 [-DGZIP=gzip]
#         -DPROJECT_VERSION=... -DQBX_RELEASE_DATE=... -DQBX_FULL_CARDDIR=... -P manpage.cmake
# With GZIP, OUT.gz as well (the installed form, without a time stamp).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REGEX REPLACE "\n$" "" help "${help}")
# roff: a backslash is an escape, a hyphen prints best as \-, and a line
# that starts with a dot or an apostrophe would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
set(QBX_HELP "${help}")
configure_file(${TEMPLATE} ${OUT} @ONLY)
if(GZIP)
  execute_process(COMMAND ${GZIP} -9 -n -c ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${OUT} failed")
  endif()
endif()
