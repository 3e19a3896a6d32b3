# The engine's results are defined to the last rounding, and its non-finite guard needs IEEE
# semantics: no fast-math, no contraction into fused multiply-adds, no host-specific tuning.
# GCC contracts by default on targets with a fused multiply-add (aarch64: -ffp-contract=fast), and
# clang, Apple's included, contracts within an expression (-ffp-contract=on): either would make the
# sound depend on the CPU. The options apply to everything this project compiles (the JUCE modules
# inside the plug-in, the format wrappers, the renderer, the tests), so nothing that touches a sample
# is compiled otherwise. -fno-math-errno changes no result (nothing reads errno); it lets the
# compiler treat the math library's functions as pure and schedule their calls freely.
if(NOT MSVC)
    add_compile_options(-fno-fast-math -ffp-contract=off -fno-math-errno)
endif()
