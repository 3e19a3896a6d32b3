# JUCE 8.0.6 from Debian's source package, unpacked and patched by tools/setup.sh. Debian's
# patches make it link the system zlib, libjpeg and libpng instead of bundled copies.
set(ONDREL_JUCE_DIR "${CMAKE_SOURCE_DIR}/.deps/juce" CACHE PATH "Unpacked JUCE source tree")
if(NOT EXISTS "${ONDREL_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${ONDREL_JUCE_DIR}: run tools/setup.sh first")
endif()
add_subdirectory("${ONDREL_JUCE_DIR}" juce EXCLUDE_FROM_ALL)
