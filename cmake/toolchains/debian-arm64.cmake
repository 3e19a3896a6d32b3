# aarch64 Linux with Debian's cross toolchain (crossbuild-essential-arm64) and the arm64 multiarch
# -dev packages installed beside the native ones (tools/setup.sh arm64). Programs the build runs
# (JUCE's LV2 manifest helper) run under qemu-aarch64-static, called explicitly: no binfmt handler
# is registered. It finds the arm64 loader and libraries where multiarch puts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# Only the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump)
