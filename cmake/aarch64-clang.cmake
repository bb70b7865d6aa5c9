# SPDX-License-Identifier: BSD-2-Clause
# Cross build for aarch64 Linux with clang and Debian's arm64 cross libraries
# (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross, binutils-aarch64-linux-gnu);
# programs run under qemu-user. Used by .ci/check-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(cross_root /usr/aarch64-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-isystem ${cross_root}/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${cross_root}/include/c++/12 -isystem ${cross_root}/include/c++/12/aarch64-linux-gnu -isystem ${cross_root}/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=/usr/bin/aarch64-linux-gnu-ld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=/usr/bin/aarch64-linux-gnu-ld")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${cross_root})
set(CMAKE_FIND_ROOT_PATH ${cross_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
