# Programs that run the plug-in's own code in-process (tests, benchmarks, the reference renderer)
# link the shared-code library the bundle is made from and compile with exactly its include
# paths and settings, without compiling the JUCE modules a second time.
function(ondrel_use_plugin_code target)
    target_link_libraries(${target} PRIVATE Ondrel)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Ondrel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Ondrel,COMPILE_DEFINITIONS>)
endfunction()
