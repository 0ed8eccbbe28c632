set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# KELVO_SANITIZE=address,undefined or thread instruments our own code (kelvo_enable_warnings) and the
# JUCE modules that audio, state and the plug-in wrappers run through (kelvo_instrument_juce_modules).
# The GUI, graphics and file-format modules keep the Release build's exact commands, so ccache
# serves them from that build instead of compiling them once more for each sanitizer; they still
# run on the sanitizer's runtime, which checks every allocation and thread they make.
set(KELVO_SANITIZE "" CACHE STRING "Sanitizers to build with (for example address,undefined)")
set(KELVO_SANITIZE_FLAGS "")
if(KELVO_SANITIZE)
    # Line tables (-g1) are all the sanitizers' reports need, and compile far faster than -g; -O1,
    # the sanitizers' own advice, compiles the instrumented code in two thirds of -O3's time.
    set(KELVO_SANITIZE_FLAGS -fsanitize=${KELVO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g1 -O1)
    add_link_options(-fsanitize=${KELVO_SANITIZE})
endif()

# Our own sources of a target get the warnings (and a sanitizer build's instrumentation); the JUCE
# modules compiled into it keep JUCE's settings.
if(MSVC)
    set(KELVO_WARNING_FLAGS /W4)
else()
    set(KELVO_WARNING_FLAGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
endif()

function(kelvo_enable_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        if(path MATCHES "^${PROJECT_SOURCE_DIR}/(source|clap|tests|tools|bench)/")
            set_property(SOURCE "${source}" DIRECTORY "${source_dir}" APPEND PROPERTY COMPILE_OPTIONS
                         ${KELVO_WARNING_FLAGS} ${KELVO_SANITIZE_FLAGS})
        endif()
    endforeach()
endfunction()
