# The portable archives' builds: clang (the host's) with the Debian 11 root of tools/sysroot.sh as
# sysroot, so that the programs link bullseye's glibc 2.31 and GCC 10's C++ runtime and ask for no
# newer symbol versions. Included by bullseye-amd64.cmake and bullseye-arm64.cmake, which name the
# target; the root comes as -DCMAKE_SYSROOT=... (CMake hands it on to its own test builds).
if(NOT CMAKE_SYSROOT)
    message(FATAL_ERROR "Configure with -DCMAKE_SYSROOT=<the root tools/sysroot.sh prints>")
endif()
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ondrel_triple})
set(CMAKE_CXX_COMPILER_TARGET ${ondrel_triple})
set(CMAKE_LIBRARY_ARCHITECTURE ${ondrel_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/${ondrel_triple}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
