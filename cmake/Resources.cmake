# The editor's sources, the fonts compiled into the plug-in and the artwork shipped beside it.

target_sources(Ondrel PRIVATE editor/SculptedEditor.cpp)
target_include_directories(Ondrel PUBLIC editor)

# BinaryData is written here rather than by juce_add_binary_data: the same names, order, hash lookup
# and layout, but JUCE's getNamedResourceOriginalFilename hands a null name to strcmp, and the
# editor's contract is that a null name yields null.
set(ondrel_fonts Satoshi-Regular.otf Satoshi-Bold.otf ClashDisplay-Bold.otf)
set(ondrel_binary_data_dir "${CMAKE_CURRENT_BINARY_DIR}/OndrelBinaryData")

# h = 31 h + b over the name's bytes taken as signed, modulo 2^32: the key the lookup switches on.
function(ondrel_resource_hash name out)
    string(HEX "${name}" hex)
    string(LENGTH "${hex}" length)
    math(EXPR last "${length} - 2")
    set(h 0)
    foreach(i RANGE 0 ${last} 2)
        string(SUBSTRING "${hex}" ${i} 2 byte)
        math(EXPR b "0x${byte}")
        if(b GREATER 127)
            math(EXPR b "${b} - 256")
        endif()
        math(EXPR h "(31 * ${h} + ${b}) & 0xffffffff")
    endforeach()
    math(EXPR h "${h}" OUTPUT_FORMAT HEXADECIMAL)
    set(${out} ${h} PARENT_SCOPE)
endfunction()

set(header "#pragma once\n\nnamespace BinaryData\n{\n")
set(source "#include \"BinaryData.h\"\n\n#include <cstring>\n\nnamespace BinaryData\n{\n")
set(cases "")
set(names "")
set(originals "")
foreach(file IN LISTS ondrel_fonts)
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/resources/${file}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    string(REGEX REPLACE "[^A-Za-z0-9_]" "" stem "${file}")
    string(REGEX REPLACE "otf$" "_otf" name "${stem}")
    file(SIZE "${path}" size)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
    ondrel_resource_hash("${name}" hash)
    string(APPEND header "    extern const char* ${name};\n    const int ${name}Size = ${size};\n\n")
    string(APPEND source "static const unsigned char ${name}Bytes[] = {\n${bytes}};\nconst char* ${name} = (const char*) ${name}Bytes;\n\n")
    string(APPEND cases "        case ${hash}u: dataSizeInBytes = ${size}; return ${name};\n")
    string(APPEND names "    \"${name}\",\n")
    string(APPEND originals "    \"${file}\",\n")
endforeach()
list(LENGTH ondrel_fonts count)
string(APPEND header
    "    const int namedResourceListSize = ${count};\n"
    "    extern const char* namedResourceList[];\n"
    "    extern const char* originalFilenames[];\n\n"
    "    // The resource whose name hashes like resourceNameUTF8, or null with the size set to 0.\n"
    "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n"
    "    // The original file name of the resource named exactly resourceNameUTF8, or null.\n"
    "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
    "}\n")
string(APPEND source
    "const char* namedResourceList[] = {\n${names}};\n\n"
    "const char* originalFilenames[] = {\n${originals}};\n\n"
    "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)\n{\n"
    "    unsigned int hash = 0;\n\n"
    "    if (resourceNameUTF8 != nullptr)\n"
    "        for (auto* c = resourceNameUTF8; *c != 0; ++c)\n"
    "            hash = 31 * hash + (unsigned int) *c;\n\n"
    "    switch (hash)\n    {\n${cases}        default: break;\n    }\n\n"
    "    dataSizeInBytes = 0;\n    return nullptr;\n}\n\n"
    "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n"
    "    if (resourceNameUTF8 != nullptr)\n"
    "        for (int i = 0; i < namedResourceListSize; ++i)\n"
    "            if (std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)\n"
    "                return originalFilenames[i];\n\n"
    "    return nullptr;\n}\n}\n")
# CONFIGURE rewrites a file only when its text changes, so a re-configure does not rebuild it.
file(CONFIGURE OUTPUT "${ondrel_binary_data_dir}/BinaryData.h" CONTENT "${header}" @ONLY)
file(CONFIGURE OUTPUT "${ondrel_binary_data_dir}/BinaryData.cpp" CONTENT "${source}" @ONLY)

add_library(OndrelBinaryData STATIC "${ondrel_binary_data_dir}/BinaryData.cpp")
target_include_directories(OndrelBinaryData PUBLIC "${ondrel_binary_data_dir}")
target_link_libraries(Ondrel PUBLIC OndrelBinaryData)

# The artwork is read at run time from the bundle's Contents/Resources. The binary sits one folder
# below Contents on every platform (MacOS/, <arch>-linux/, <arch>-win/), hence "../Resources".
set(ondrel_artwork "${CMAKE_CURRENT_SOURCE_DIR}/resources/OndrelArtwork")
add_custom_command(TARGET Ondrel_VST3 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "$<TARGET_FILE_DIR:Ondrel_VST3>/../Resources/OndrelArtwork"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ondrel_artwork}" "$<TARGET_FILE_DIR:Ondrel_VST3>/../Resources/OndrelArtwork"
    VERBATIM)
# The LV2 bundle keeps its binary at the top (Ondrel.lv2/Ondrel.so), so the artwork goes beside it,
# where the editor looks for it next to a plain binary; so does the standalone program.
foreach(target Ondrel_LV2 Ondrel_Standalone)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "$<TARGET_FILE_DIR:${target}>/OndrelArtwork"
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ondrel_artwork}" "$<TARGET_FILE_DIR:${target}>/OndrelArtwork"
        VERBATIM)
endforeach()
# A changed picture re-links the bundles and the program, which runs the copies again.
file(GLOB ondrel_artwork_files CONFIGURE_DEPENDS "${ondrel_artwork}/*.jpg")
set_property(TARGET Ondrel_VST3 Ondrel_LV2 Ondrel_Standalone APPEND PROPERTY LINK_DEPENDS ${ondrel_artwork_files})

# The tests check the shipped pictures; the test target only exists once tests/ has been read.
function(ondrel_resources_for_tests)
    if(TARGET ondrel_tests)
        target_compile_definitions(ondrel_tests PRIVATE
            "ONDREL_RESOURCE_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/resources\"")
    endif()
endfunction()
cmake_language(DEFER CALL ondrel_resources_for_tests)

# The standalone window's icon, compiled into the program so that every copy of it shows one.
# ondrel-128.png is resources/icon/ondrel.svg drawn by `rsvg-convert -w 128 -h 128`.
set(ondrel_window_icon "${CMAKE_CURRENT_SOURCE_DIR}/resources/icon/ondrel-128.png")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ondrel_window_icon}")
file(READ "${ondrel_window_icon}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(CONFIGURE OUTPUT "${ondrel_binary_data_dir}/WindowIcon.cpp" CONTENT
    "extern const unsigned char ondrelWindowIcon[];\nextern const int ondrelWindowIconSize;\n\nconst unsigned char ondrelWindowIcon[] = {\n${bytes}};\nconst int ondrelWindowIconSize = (int) sizeof (ondrelWindowIcon);\n" @ONLY)
target_sources(Ondrel_Standalone PRIVATE "${ondrel_binary_data_dir}/WindowIcon.cpp")
