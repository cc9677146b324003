# Cross build for 32-bit big-endian PowerPC, the camera's kind of processor,
# with Debian's g++-12-powerpc-linux-gnu. Programs and tests of this build run
# under qemu-ppc (Debian's qemu-user); ctest does that by itself.
#
#   cmake --preset ppc        (CMakePresets.json: build-ppc/, this file,
#                              -DQBX_WITH_SDL=OFF -DQBX_WITH_PNG=OFF)
#
# scripts/test-powerpc does all of it, tests included.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(QBX_PPC_TRIPLE powerpc-linux-gnu)
set(QBX_PPC_SYSROOT /usr/${QBX_PPC_TRIPLE})
set(CMAKE_C_COMPILER ${QBX_PPC_TRIPLE}-gcc-12)
set(CMAKE_CXX_COMPILER ${QBX_PPC_TRIPLE}-g++-12)

# 64-bit file offsets and inode numbers, as on any 32-bit Linux build that
# lists folders: otherwise readdir fails with EOVERFLOW as soon as the file
# system hands out 64-bit directory cookies, which a 64-bit kernel does for a
# program under qemu-user.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# Libraries and headers come from the cross sysroot only, never from the
# build machine's own /usr.
set(CMAKE_FIND_ROOT_PATH ${QBX_PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest run every program of this build through qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-ppc-run)

# GoogleTest from Debian's source package, built with this compiler, and the
# links the emulator wrapper needs (see the file).
set(CMAKE_PROJECT_Quibrox_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/powerpc-project.cmake)
