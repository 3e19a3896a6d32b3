# The engine's results are defined to the last rounding, and its non-finite guard needs IEEE
# semantics: no fast-math, no contraction into fused multiply-adds, no host-specific tuning.
# -fno-math-errno changes no result (nothing reads errno); it lets the compiler treat the math
# library's functions as pure and schedule their calls freely.
function(ondrel_exact_math target)
    if(NOT MSVC)
        target_compile_options(${target} PRIVATE -fno-fast-math -ffp-contract=off -fno-math-errno)
    endif()
endfunction()
