# A plug-in bundle exports only what its format looks up; everything else (JUCE, the C++ runtime's
# templates, the embedded fonts) stays local, so it can neither clash with a host's own copies nor
# be bound to them. ondrel_exports(TARGET FORMAT) links TARGET with cmake/exports/FORMAT.map.
function(ondrel_exports target format)
    if(NOT APPLE AND NOT MSVC)
        set(map "${CMAKE_SOURCE_DIR}/cmake/exports/${format}.map")
        target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
    endif()
endfunction()
