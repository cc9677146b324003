# find_package(GTest) in the PowerPC cross build: the targets come from the
# GoogleTest sources that powerpc-project.cmake compiles with the cross
# compiler, not from an installed package.
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  set(GTest_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "the cross build's GoogleTest targets are missing")
endif()
