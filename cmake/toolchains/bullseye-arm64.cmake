# aarch64 against the Debian 11 root (see bullseye.cmake); programs the build runs go through
# qemu-aarch64-static with the root's arm64 loader and libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ondrel_triple aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/bullseye.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${CMAKE_SYSROOT}")
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump)
