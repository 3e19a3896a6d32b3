# Steinberg's VST3 validator, built from the SDK sources that tools/setup.sh unpacks. A target of
# our own instead of the SDK's CMake project: that one would also configure VSTGUI and the samples.
set(ONDREL_VST3SDK_DIR "${CMAKE_SOURCE_DIR}/.deps/vst3sdk" CACHE PATH "Unpacked VST3 SDK source tree")

function(ondrel_add_vst3_validator sdk)
    set(validator_dir "${sdk}/public.sdk/samples/vst-hosting/validator/source")
    if(NOT EXISTS "${validator_dir}/validator.cpp")
        message(FATAL_ERROR "VST3 SDK not found in ${sdk}: run tools/setup.sh first")
    endif()

    set(pluginterfaces_sources conststringtable coreiids funknown ustring)
    list(TRANSFORM pluginterfaces_sources PREPEND "${sdk}/pluginterfaces/base/")

    set(base_sources
        source/baseiids source/fbuffer source/fdebug source/fdynlib source/fobject source/fstreamer
        source/fstring source/timer source/updatehandler thread/source/fcondition thread/source/flock)
    list(TRANSFORM base_sources PREPEND "${sdk}/base/")

    set(sdk_sources
        common/commoniids common/memorystream common/readfile common/threadchecker_linux
        main/moduleinit
        vst/vstinitiids vst/vstpresetfile
        vst/hosting/connectionproxy vst/hosting/eventlist vst/hosting/hostclasses vst/hosting/module
        vst/hosting/module_linux vst/hosting/parameterchanges vst/hosting/pluginterfacesupport
        vst/hosting/plugprovider vst/hosting/processdata
        vst/hosting/test/connectionproxytest vst/hosting/test/eventlisttest
        vst/hosting/test/hostclassestest vst/hosting/test/parameterchangestest
        vst/hosting/test/pluginterfacesupporttest vst/hosting/test/processdatatest
        vst/moduleinfo/moduleinfoparser
        vst/utility/stringconvert vst/utility/testing
        vst/testsuite/testbase vst/testsuite/vsttestsuite
        vst/testsuite/bus/busactivation vst/testsuite/bus/busconsistency
        vst/testsuite/bus/businvalidindex vst/testsuite/bus/checkaudiobusarrangement
        vst/testsuite/bus/scanbusses vst/testsuite/bus/sidechainarrangement
        vst/testsuite/general/editorclasses vst/testsuite/general/midilearn
        vst/testsuite/general/midimapping vst/testsuite/general/plugcompat
        vst/testsuite/general/scanparameters vst/testsuite/general/suspendresume
        vst/testsuite/general/terminit
        vst/testsuite/noteexpression/keyswitch vst/testsuite/noteexpression/noteexpression
        vst/testsuite/processing/automation vst/testsuite/processing/process
        vst/testsuite/processing/processcontextrequirements vst/testsuite/processing/processformat
        vst/testsuite/processing/processinputoverwriting vst/testsuite/processing/processtail
        vst/testsuite/processing/processthreaded vst/testsuite/processing/silenceflags
        vst/testsuite/processing/silenceprocessing vst/testsuite/processing/speakerarrangement
        vst/testsuite/processing/variableblocksize
        vst/testsuite/state/bypasspersistence vst/testsuite/state/invalidstatetransition
        vst/testsuite/state/repeatidenticalstatetransition vst/testsuite/state/validstatetransition
        vst/testsuite/unit/checkunitstructure vst/testsuite/unit/scanprograms
        vst/testsuite/unit/scanunits)
    list(TRANSFORM sdk_sources PREPEND "${sdk}/public.sdk/source/")

    set(validator_sources main usediids validator)
    list(TRANSFORM validator_sources PREPEND "${validator_dir}/")

    set(vst3_validator_sources ${pluginterfaces_sources} ${base_sources} ${sdk_sources} ${validator_sources})
    list(TRANSFORM vst3_validator_sources APPEND ".cpp")

    find_package(Threads REQUIRED)
    add_executable(vst3_validator EXCLUDE_FROM_ALL ${vst3_validator_sources})
    target_include_directories(vst3_validator PRIVATE "${sdk}")
    # The SDK's debug helpers need one of its two build modes named explicitly.
    target_compile_definitions(vst3_validator PRIVATE $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
    # Third-party code: its warnings are not ours to fix, so they are not shown.
    target_compile_options(vst3_validator PRIVATE -w)
    target_link_libraries(vst3_validator PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

ondrel_add_vst3_validator("${ONDREL_VST3SDK_DIR}")

# JUCE's own artefact path: the bundle folder, which the validator loads like a host does. Trees
# without tests build it too, for tools/package-check.sh to run where the archive is tried.
if(TARGET ondrel_test_targets)
    add_test(NAME vst3_validator
             COMMAND vst3_validator -e "$<GENEX_EVAL:$<TARGET_PROPERTY:Ondrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    add_dependencies(ondrel_test_targets vst3_validator Ondrel_VST3)
endif()
