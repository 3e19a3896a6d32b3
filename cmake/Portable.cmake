# The portable tarball's binaries: the objects of the release build linked a second time, with the
# C++ runtime, zlib, libpng and libjpeg inside them, so that they run on distributions other than
# the build's. Nothing is compiled again: they make the same sound as the Debian package's.
# Debian's libjpeg.a and libpng.a are built position-dependent and cannot go into a shared object:
# tools/package.sh builds position-independent ones and names their folder here. Taken whole, they
# and zlib define every symbol the shared libraries would, so --as-needed drops those three (a
# sysroot build names the shared zlib by its full path, which -lz alone would not override).
set(ONDREL_PORTABLE_IMAGE_LIBS "" CACHE PATH "Folder with position-independent libpng16.a and libjpeg.a")
set(ondrel_portable_dir "${PROJECT_BINARY_DIR}/portable")
# -lz finds this folder's libz.a before the system's libz.so.
set(ondrel_static_libs "${ondrel_portable_dir}/static-libs")
find_library(ONDREL_STATIC_ZLIB libz.a REQUIRED)
file(MAKE_DIRECTORY "${ondrel_static_libs}")
file(CREATE_LINK "${ONDREL_STATIC_ZLIB}" "${ondrel_static_libs}/libz.a" SYMBOLIC)

# ondrel_portable_link(TARGET LIBRARY): TARGET's objects and LIBRARY, linked into portable/TARGET_portable
# (a name of its own: a second file called like the target would take over the target's name in Ninja).
function(ondrel_portable_link target library)
    set(variant ${target}_portable)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        add_executable(${variant} EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}>)
    else()
        add_library(${variant} MODULE EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}>)
        set_target_properties(${variant} PROPERTIES PREFIX "")
        # Added to, not set: the property also carries the build's hardening options. Never
        # unmapped, as the plug-ins of the build itself (see the top-level CMakeLists.txt).
        target_link_options(${variant} PRIVATE -Wl,--no-undefined -Wl,-z,nodelete)
    endif()
    set_target_properties(${variant} PROPERTIES
        LINKER_LANGUAGE CXX
        SKIP_BUILD_RPATH TRUE
        RUNTIME_OUTPUT_DIRECTORY "${ondrel_portable_dir}"
        LIBRARY_OUTPUT_DIRECTORY "${ondrel_portable_dir}")
    target_link_libraries(${variant} PRIVATE ${library})
    target_link_directories(${variant} BEFORE PRIVATE "${ondrel_static_libs}")
    # The runtime's symbols stay inside: a host's own libstdc++ is not replaced by ours, nor ours by it.
    target_link_options(${variant} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--as-needed)
    if(ONDREL_PORTABLE_IMAGE_LIBS)
        target_link_options(${variant} PRIVATE
            "SHELL:-Wl,--push-state,--whole-archive ${ONDREL_PORTABLE_IMAGE_LIBS}/libpng16.a ${ONDREL_PORTABLE_IMAGE_LIBS}/libjpeg.a ${ONDREL_STATIC_ZLIB} -Wl,--pop-state")
    endif()
    add_dependencies(ondrel_portable ${variant})
endfunction()

add_custom_target(ondrel_portable)
ondrel_portable_link(Ondrel_VST3 Ondrel)
ondrel_exports(Ondrel_VST3_portable vst3)
ondrel_portable_link(Ondrel_LV2 Ondrel)
ondrel_exports(Ondrel_LV2_portable lv2)
ondrel_portable_link(Ondrel_Standalone Ondrel)
ondrel_portable_link(ondrel-render ondrel_render_host)
