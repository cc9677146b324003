# Read by the PowerPC toolchain file right after project(Quibrox): what the
# cross build needs beyond the native one, kept out of the shared CMake files.

# GoogleTest from Debian's source package, compiled with the cross compiler;
# its CMake files name the targets GTest::gtest and GTest::gtest_main too.
# The tests find it with find_package(GTest) as in the native build, through
# a package folder that only checks for those targets.
if(NOT DEFINED QBX_TESTS OR QBX_TESTS)
  set(QBX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest sources (Debian package googletest) for the cross build")
  if(NOT EXISTS ${QBX_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${QBX_GOOGLETEST_SOURCE}: install the "
                        "Debian package googletest, or configure with -DQBX_TESTS=OFF")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QBX_GOOGLETEST_SOURCE}/googletest
                   ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/powerpc-gtest CACHE PATH "" FORCE)
endif()

# Every program of the build gets a link PROGRAM.qemu to the emulator
# wrapper, and the end-to-end tests start quibrox through its link: qemu-user
# cannot start a PowerPC program from inside another one by itself.
function(qbx_ppc_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qbx_ppc_executables(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qbx_ppc_finish)
  qbx_ppc_executables(${CMAKE_SOURCE_DIR} programs)
  set(links)
  foreach(t IN LISTS programs)
    list(APPEND links COMMAND ${CMAKE_COMMAND} -E create_symlink
         ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${t}>.qemu)
  endforeach()
  add_custom_target(qbx_ppc_links ALL ${links} VERBATIM)
  if(TARGET qbx_e2e_tests)
    get_target_property(defs qbx_e2e_tests COMPILE_DEFINITIONS)
    list(FILTER defs EXCLUDE REGEX "^QBX_BINARY=")
    list(APPEND defs "QBX_BINARY=\"$<TARGET_FILE:quibrox>.qemu\"")
    set_target_properties(qbx_e2e_tests PROPERTIES COMPILE_DEFINITIONS "${defs}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qbx_ppc_finish)
