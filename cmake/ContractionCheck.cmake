# Fails the build if the engine's translation unit comes out with fused multiply-adds, that is if
# anything (a changed option, a per-file flag, a compiler that ignores -ffp-contract=off) lets the
# compiler contract its arithmetic. The engine is compiled once more for this, as the plug-in
# compiles it, and on x86-64 with FMA instructions allowed (-mfma), as every aarch64 target has
# them: otherwise there would be nothing to contract into and the check would prove nothing.
# The objects also serve the engine tests that run with those instructions allowed (tests/).
add_library(ondrel_engine_probe OBJECT plugin/Plugin.cpp)
target_include_directories(ondrel_engine_probe PRIVATE $<TARGET_PROPERTY:Ondrel,INCLUDE_DIRECTORIES>)
target_compile_definitions(ondrel_engine_probe PRIVATE $<TARGET_PROPERTY:Ondrel,COMPILE_DEFINITIONS>)
target_compile_options(ondrel_engine_probe PRIVATE $<TARGET_PROPERTY:Ondrel,COMPILE_OPTIONS>)
target_link_libraries(ondrel_engine_probe PRIVATE juce::juce_recommended_config_flags)
set(ondrel_probe_fma FALSE)
# (Not for macOS, whose builds may hold an arm64 slice in the same object.)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT MSVC AND NOT APPLE)
    target_compile_options(ondrel_engine_probe PRIVATE -mfma)
    set(ondrel_probe_fma TRUE)
endif()
if(NOT CMAKE_OBJDUMP OR MSVC)
    message(STATUS "No objdump: the engine is not checked for fused multiply-adds")
    return()
endif()
# The probe must not make the real objects wait: it only has to finish before the bundles do.
set(stamp "${CMAKE_CURRENT_BINARY_DIR}/engine-contraction-check.stamp")
add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DOBJECTS=$<TARGET_OBJECTS:ondrel_engine_probe>"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckNoContraction.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ondrel_engine_probe $<TARGET_OBJECTS:ondrel_engine_probe> "${CMAKE_SOURCE_DIR}/cmake/CheckNoContraction.cmake"
    COMMENT "Checking that the engine has no fused multiply-add"
    VERBATIM)
add_custom_target(ondrel_contraction_check DEPENDS "${stamp}")
foreach(target IN ITEMS Ondrel_VST3 Ondrel_LV2 Ondrel_Standalone)
    add_dependencies(${target} ondrel_contraction_check)
endforeach()
