# cmake -DOBJDUMP=... -DOBJECTS=... -P CheckNoContraction.cmake: fails if the objects' code has a
# fused multiply-add instruction (x86-64's VFMADD/VFMSUB/VFNMADD/VFNMSUB forms, aarch64's
# FMADD/FMSUB/FNMADD/FNMSUB and their vector FMLA/FMLS).
foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}"
        OUTPUT_VARIABLE code RESULT_VARIABLE failed)
    if(failed OR NOT code MATCHES "\n")
        message(FATAL_ERROR "${OBJDUMP} could not disassemble ${object}")
    endif()
    string(REGEX MATCHALL "[ \t](v?fn?m(add|sub)(sub|add)?(132|213|231)?[ps][sd]|fn?madd|fn?msub|fml[as])[ \t][^\n]*" found "${code}")
    if(found)
        list(LENGTH found count)
        list(GET found 0 first)
        message(FATAL_ERROR "${object}: ${count} fused multiply-add instructions, e.g.${first}\n"
            "The engine must be compiled with -ffp-contract=off (cmake/Exactness.cmake).")
    endif()
endforeach()
