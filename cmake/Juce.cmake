# JUCE 8.0.6 from Debian's source package, unpacked and patched by tools/setup.sh. Debian's
# patches make it link the system zlib, libjpeg and libpng instead of bundled copies.
set(ONDREL_JUCE_DIR "${CMAKE_SOURCE_DIR}/.deps/juce" CACHE PATH "Unpacked JUCE source tree")
if(NOT EXISTS "${ONDREL_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${ONDREL_JUCE_DIR}: run tools/setup.sh first")
endif()

# juceaide, the helper JUCE's CMake functions run at build time, is a plain host tool. JUCE's own
# CMakeLists would build it again in every build tree while configuring; instead it is built once,
# unsanitized and unoptimized, into ONDREL_JUCEAIDE_DIR, and every tree imports that binary the way
# an installed JUCE provides it. Building it is a no-op once it is up to date.
set(ONDREL_JUCEAIDE_DIR "${CMAKE_SOURCE_DIR}/build/juceaide" CACHE PATH "Build tree of the shared juceaide")
file(MAKE_DIRECTORY "${ONDREL_JUCEAIDE_DIR}")
file(LOCK "${ONDREL_JUCEAIDE_DIR}/ondrel.lock" GUARD PROCESS)
if(NOT EXISTS "${ONDREL_JUCEAIDE_DIR}/CMakeCache.txt")
    message(STATUS "Configuring juceaide in ${ONDREL_JUCEAIDE_DIR}")
    # No build type: no optimization and no debug information, the cheapest build of a tool
    # that only writes a few small files.
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${ONDREL_JUCE_DIR}" -B "${ONDREL_JUCEAIDE_DIR}" -G "${CMAKE_GENERATOR}"
            -DCMAKE_BUILD_TYPE= -DJUCE_BUILD_HELPER_TOOLS=ON
            -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
            -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
    if(failed)
        file(REMOVE "${ONDREL_JUCEAIDE_DIR}/CMakeCache.txt")
        message(FATAL_ERROR "Configuring juceaide failed:\n${output}")
    endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${ONDREL_JUCEAIDE_DIR}" --target juceaide
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "Building juceaide failed:\n${output}")
endif()
file(LOCK "${ONDREL_JUCEAIDE_DIR}/ondrel.lock" RELEASE)

# The modules from JUCE's CMakeLists, then its CMake functions and the tool, as JUCEConfig.cmake
# sets them up for an installed JUCE.
set(JUCE_MODULES_ONLY ON)
add_subdirectory("${ONDREL_JUCE_DIR}" juce EXCLUDE_FROM_ALL)
include("${ONDREL_JUCE_DIR}/extras/Build/CMake/JUCEUtils.cmake")
add_executable(juce::juceaide IMPORTED GLOBAL)
set_target_properties(juce::juceaide PROPERTIES
    IMPORTED_LOCATION "${ONDREL_JUCEAIDE_DIR}/extras/Build/juceaide/juceaide_artefacts/juceaide")
