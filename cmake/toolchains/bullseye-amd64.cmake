# x86-64 against the Debian 11 root (see bullseye.cmake). Not a cross build: what the build runs
# (JUCE's LV2 manifest helper) runs here, bullseye's glibc being older than the host's.
set(ondrel_triple x86_64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/bullseye.cmake")
