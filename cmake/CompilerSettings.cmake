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

# KELVO_SANITIZE=address,undefined or thread builds everything, JUCE included, instrumented.
set(KELVO_SANITIZE "" CACHE STRING "Sanitizers to build with (for example address,undefined)")
if(KELVO_SANITIZE)
    add_compile_options(-fsanitize=${KELVO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KELVO_SANITIZE})
endif()

# Warnings for our own sources of a target; the JUCE modules compiled into it keep JUCE's settings.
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
        if(path MATCHES "^${PROJECT_SOURCE_DIR}/(source|tests|tools|bench)/")
            set_property(SOURCE "${source}" DIRECTORY "${source_dir}" APPEND PROPERTY COMPILE_OPTIONS ${KELVO_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
