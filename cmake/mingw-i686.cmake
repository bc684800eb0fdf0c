# Cross build of the 32-bit (i386) Windows DLL with mingw-w64 (GCC, posix threads).
# Usage: cmake --preset win32  (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNWICK_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${TARNWICK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${TARNWICK_MINGW_TRIPLE}-objdump)

# Headers and libraries come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 is the scaler's baseline on both Windows architectures. A 32-bit caller
# (the JVM) guarantees only 4-byte stack alignment, so functions realign the
# stack before spilling vector registers, and the assembler makes any aligned
# vector move an unaligned one as a last safety net.
set(CMAKE_C_FLAGS_INIT "-msse2 -mstackrealign -Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mstackrealign -Wa,-muse-unaligned-vector-move")
