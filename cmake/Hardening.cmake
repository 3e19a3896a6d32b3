# Debian's hardening flags for every binary the project builds: fortified libc calls, stack
# protector, full RELRO with immediate binding (and whatever else dpkg-buildflags counts as
# hardening for the target). They are taken from dpkg-buildflags as the difference between all
# hardening features on and off, so its optimization and debugging flags never enter and the
# build's own ones stay. None of them touches floating-point code generation.
# Sanitizer trees are left alone: they are not shipped, and fortify wants an optimized build.
option(ONDREL_HARDENING "Build with dpkg-buildflags' hardening flags" ON)
find_program(ONDREL_DPKG_BUILDFLAGS dpkg-buildflags)
if(ONDREL_HARDENING AND ONDREL_DPKG_BUILDFLAGS AND NOT ONDREL_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # dpkg's name of the target architecture, so that a cross build gets the target's flags.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        set(ondrel_deb_arch arm64)
    else()
        set(ondrel_deb_arch amd64)
    endif()
    function(ondrel_hardening_flags kind result)
        foreach(setting IN ITEMS +all -all)
            execute_process(
                COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
                    DEB_HOST_ARCH=${ondrel_deb_arch} "${ONDREL_DPKG_BUILDFLAGS}" --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            set(flags${setting} ${flags})
        endforeach()
        list(REMOVE_ITEM flags+all ${flags-all})
        set(${result} ${flags+all} PARENT_SCOPE)
    endfunction()
    ondrel_hardening_flags(CPPFLAGS ondrel_hardening_cppflags)
    ondrel_hardening_flags(CXXFLAGS ondrel_hardening_cxxflags)
    ondrel_hardening_flags(LDFLAGS ondrel_hardening_ldflags)
    # _FORTIFY_SOURCE needs the optimizer: an unoptimized build would only warn about it.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${ondrel_hardening_cppflags}>" ${ondrel_hardening_cxxflags})
    add_link_options(${ondrel_hardening_ldflags})
    message(STATUS "Hardening (${ondrel_deb_arch}): ${ondrel_hardening_cppflags} ${ondrel_hardening_cxxflags} ${ondrel_hardening_ldflags}")
endif()
