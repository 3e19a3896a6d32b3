# ONDREL_SANITIZE: a -fsanitize list ("address,undefined", "thread", "fuzzer-no-link,address,undefined")
# for a whole build tree, JUCE and the test programs included: a sanitizer only sees what was built
# with it, and mixing instrumented and plain code gives false reports. tools/sanitize.sh sets it.
set(ONDREL_SANITIZE "" CACHE STRING "Sanitizers for every target of this build tree")
if(ONDREL_SANITIZE)
    # Any report is a failure: undefined behaviour stops the program instead of printing and going on.
    add_compile_options(-fsanitize=${ONDREL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ONDREL_SANITIZE})
    if(ONDREL_SANITIZE MATCHES "undefined")
        # Except where tests/fuzz/ubsan.supp lets a known JUCE report pass: only a report that
        # can be recovered from can be suppressed (halt_on_error still stops on every other one).
        add_compile_options(-fsanitize-recover=signed-integer-overflow)
    endif()

    # A loadable module takes the sanitizer runtime from the program that loads it (the validator,
    # the bundle tests, JUCE's moduleinfo helper), but JUCE links plug-ins with --no-undefined.
    # Run once every target exists, so that this option comes after JUCE's and wins.
    function(ondrel_allow_runtime_from_host)
        get_property(targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
                target_link_options(${target} PRIVATE LINKER:-z,undefs)
            endif()
        endforeach()
    endfunction()
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ondrel_allow_runtime_from_host)

    # JUCE's module units, the bulk of the build, unoptimized: with the sanitizers on they compile two
    # to three times faster at -O0 than at -O1, and every check still applies to them. The project's
    # own code keeps the tree's flags. Source properties reach only the targets of their directory,
    # so they are set in every directory once all exist.
    function(ondrel_juce_units_unoptimized dir)
        file(GLOB units "${ONDREL_JUCE_DIR}/modules/*/*.cpp" "${ONDREL_JUCE_DIR}/modules/*/*.c")
        set_property(SOURCE ${units} DIRECTORY "${dir}" APPEND PROPERTY COMPILE_OPTIONS -O0)
        # JUCE's LV2 code (its host, and serd, sord and lilv compiled as C++) calls plug-in entry
        # points and callbacks through pointers of a slightly different type, which clang's function
        # check stops on; the code is not ours to change, and our own code keeps the check.
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND ONDREL_SANITIZE MATCHES "undefined")
            set_property(SOURCE ${units} DIRECTORY "${dir}" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=function)
        endif()
        get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
        foreach(subdirectory IN LISTS subdirectories)
            ondrel_juce_units_unoptimized("${subdirectory}")
        endforeach()
    endfunction()
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL ondrel_juce_units_unoptimized "${CMAKE_SOURCE_DIR}")
endif()
