# What every build of the game shares: the language, the warnings, the
# source lists of the application and of the PC host. Included right after
# project() by the root CMakeLists.txt and by web/CMakeLists.txt (the
# browser build), with QBX_ROOT naming the source tree.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# 32-bit builds need 64-bit file offsets: readdir fails with EOVERFLOW on
# file systems with 64-bit positions otherwise. Harmless on 64-bit.
add_compile_definitions(_FILE_OFFSET_BITS=64)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# On in the CI presets: a new warning fails the build there.
option(QBX_WERROR "Treat compiler warnings as errors" OFF)
if(QBX_WERROR)
  add_compile_options(-Werror)
endif()

# The wide code of graphics/x86/ (x86-64 vectors and assembly, picked at
# load time); off, x86-64 runs the plain code that the camera's processor
# runs. Elsewhere the folder compiles to nothing.
option(QBX_WIDE "Build the x86-64 wide drawing code where the compiler allows it" ON)
if(NOT QBX_WIDE)
  add_compile_definitions(QBX_NO_WIDE=1 QBX_NO_X86_ASM=1)
endif()

# The application: shell, graphics and game. It includes only
# shell/CameraServices.h of the platform.
file(GLOB QBX_APP_SOURCES CONFIGURE_DEPENDS
  ${QBX_ROOT}/shell/*.cpp
  ${QBX_ROOT}/graphics/*.cpp
  ${QBX_ROOT}/graphics/x86/*.cpp
  ${QBX_ROOT}/game/*.cpp)

# The PC host that stands in for the camera. QBX_HOST_STACK_SOURCES is its
# way of switching task stacks, which the browser build replaces (fibers).
file(GLOB QBX_HOST_SOURCES CONFIGURE_DEPENDS ${QBX_ROOT}/host/*.cpp)
set(QBX_HOST_STACK_SOURCES ${QBX_ROOT}/host/TaskStack.cpp)
list(REMOVE_ITEM QBX_HOST_SOURCES ${QBX_HOST_STACK_SOURCES})
