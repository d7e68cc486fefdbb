# Flags for our own targets. JUCE's modules keep their own.

add_library(vantor_warnings INTERFACE)
target_compile_options(vantor_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wunreachable-code -Wcast-align
    -Wno-implicit-fallthrough -Wno-ignored-qualifiers -Wredundant-decls
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>
    $<$<BOOL:${VANTOR_WERROR}>:-Werror>
    # Every step of our arithmetic rounds on its own: clang fuses a multiply and an add (and folds
    # constants so), gcc in ISO mode never does, and the same sum would differ between the two.
    -ffp-contract=off)

# IEEE semantics stay on: -ffast-math would fold std::isfinite to true and drop every guard.
add_library(vantor_options INTERFACE)
target_compile_options(vantor_options INTERFACE $<$<CONFIG:Release>:-O2> -fno-fast-math)

# The sanitizers instrument our own code, everything that takes vantor_warnings. JUCE's modules and the
# generated resource data compile exactly as in the release build, so the compiler cache hands them
# over rather than building them a second time.
if(VANTOR_SANITIZE AND VANTOR_SANITIZE_THREAD)
    message(FATAL_ERROR "VANTOR_SANITIZE and VANTOR_SANITIZE_THREAD cannot be combined")
endif()
if(VANTOR_SANITIZE)
    target_compile_options(vantor_warnings INTERFACE -fsanitize=address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
# Data races between the host's threads, the audio thread and ours (the host tests load the plug-in
# built this way).
if(VANTOR_SANITIZE_THREAD)
    target_compile_options(vantor_warnings INTERFACE -fsanitize=thread -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=thread)
endif()
# A sanitized build takes the plain output stage: the loader resolves target_clones before the
# sanitizer's runtime is ready, and an instrumented resolver crashes there.
if(VANTOR_SANITIZE OR VANTOR_SANITIZE_THREAD)
    target_compile_definitions(vantor_warnings INTERFACE VANTOR_NO_TARGET_CLONES)
endif()

# The fuzz build instruments every object, JUCE's modules too: the fuzzers drive JUCE's code with
# what they make up, and a fault found there counts as much as one in ours. scripts/test.sh runs the
# engine and processor tests in this build too (its sanitizer build).
if(VANTOR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VANTOR_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    if(NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        message(FATAL_ERROR "VANTOR_FUZZ builds as RelWithDebInfo (JUCE's Release flags force -O3)")
    endif()
    # -O1 and line tables only: the sanitizers' usual trade between build time and speed.
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-DNDEBUG")
    add_compile_options(-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -gline-tables-only)
    add_link_options(-fsanitize=address,undefined)
    # The fuzzers' coverage is taken where their input goes: JUCE and the shared code (VantorJuce.cmake)
    # and the fuzz targets. The engine and the tests render a lot of sound: they go without, at -O2.
    set(VANTOR_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
    target_compile_options(vantor_warnings INTERFACE -O2)
endif()
