# Cross build with Debian's cross compiler for VEK_CROSS_ARCH (aarch64,
# s390x, ...): the programs and tests run under qemu-user, with the target's
# libraries from /usr/ARCH-linux-gnu. Included by ARCH-linux-gnu.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VEK_CROSS_ARCH})
set(CMAKE_C_COMPILER ${VEK_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${VEK_CROSS_ARCH}-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VEK_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/${VEK_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${VEK_CROSS_ARCH} -L /usr/${VEK_CROSS_ARCH}-linux-gnu)
