# Cross build of the Linux library for 64-bit ARM (aarch64) with Debian's
# g++-aarch64-linux-gnu, against the arm64 libraries of Debian's multiarch
# (scripts/setup-arm64.sh). Its tests run under qemu's user-mode emulator.
# Usage: cmake --preset arm64  (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNWICK_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${TARNWICK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_CROSS_TRIPLE}-g++)
set(CMAKE_NM ${TARNWICK_CROSS_TRIPLE}-nm)
set(CMAKE_OBJCOPY ${TARNWICK_CROSS_TRIPLE}-objcopy)
set(CMAKE_OBJDUMP ${TARNWICK_CROSS_TRIPLE}-objdump)

# Multiarch: the arm64 libraries live in /usr/lib/aarch64-linux-gnu beside the
# amd64 ones and share /usr/include; only that folder's libraries are taken.
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNWICK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
                      /usr/lib/x86_64-linux-gnu/cmake)
# pkg-config (GTK's headers) reads the arm64 descriptions only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARNWICK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest and gtest_discover_tests run the test programs through the emulator;
# the arm64 C library and loader are the multiarch ones in /lib.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
