# Reliability: the soak driver, and the fault, stack and regression tests,
# which get a program of their own because they replace the allocator.

add_executable(qbx_soak ${CMAKE_CURRENT_SOURCE_DIR}/reliability/soak.cpp)
target_link_libraries(qbx_soak PRIVATE qbxall)
# The memory check counts the blocks in use through these wrappers.
target_link_options(qbx_soak PRIVATE
  "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free")
target_compile_definitions(qbx_soak PRIVATE
  QBX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QBX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")

# A few seeds of the random soak, and the memory check over round trips.
# Not in a cross build: the soak starts the real program and measures the
# native allocator, and emulated 100,000-tick runs would take most of CI;
# the frames of both processors are compared by scripts/compare-processors.
if(NOT CMAKE_CROSSCOMPILING)
  # The replay by the real program proves its exit status and determinism.
  foreach(seed 1 2 3)
    add_test(NAME soak.seed${seed}
      COMMAND qbx_soak --seed ${seed} --ticks 100000 --program $<TARGET_FILE:quibrox>)
    set_tests_properties(soak.seed${seed} PROPERTIES TIMEOUT 600)
  endforeach()
  add_test(NAME soak.memory COMMAND qbx_soak --round-trips 100)
  set_tests_properties(soak.memory PROPERTIES TIMEOUT 600)
endif()
add_dependencies(qbx_soak quibrox)

add_executable(qbx_reliability_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/alloc_seam.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/faults_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/stack_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reliability/regress_test.cpp
  ${CMAKE_SOURCE_DIR}/fuzz/harness.cpp
  ${CMAKE_SOURCE_DIR}/fuzz/import_check.cpp)
target_link_libraries(qbx_reliability_tests PRIVATE qbxlevelimport qbxall GTest::gtest
  GTest::gtest_main)
# Every malloc, calloc and realloc of the game and the host goes through the
# seam (alloc_seam.cpp); the libraries' own calls inside libc and libstdc++
# do not.
target_link_options(qbx_reliability_tests PRIVATE
  "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc")
target_compile_definitions(qbx_reliability_tests PRIVATE
  QBX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QBX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
gtest_discover_tests(qbx_reliability_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# The real quibrox program on card folders that other programs touch.
add_executable(qbx_card_tests ${CMAKE_CURRENT_SOURCE_DIR}/reliability/card_test.cpp)
target_link_libraries(qbx_card_tests PRIVATE GTest::gtest GTest::gtest_main)
# A cross build starts the program through its emulator link (see
# cmake/powerpc-project.cmake).
if(CMAKE_CROSSCOMPILING)
  set(QBX_CARD_TEST_BINARY "$<TARGET_FILE:quibrox>.qemu")
else()
  set(QBX_CARD_TEST_BINARY "$<TARGET_FILE:quibrox>")
endif()
target_compile_definitions(qbx_card_tests PRIVATE
  QBX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QBX_BINARY="${QBX_CARD_TEST_BINARY}")
add_dependencies(qbx_card_tests quibrox)
gtest_discover_tests(qbx_card_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
