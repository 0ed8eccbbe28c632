# JUCE 8 comes from scripts/bootstrap (Debian's source package, unpacked into .deps/juce);
# point KELVO_JUCE_DIR at any other JUCE 8 checkout to use that instead, for example on macOS.
# Windows builds take their own tree (.deps/juce-windows), which carries the changes JUCE needs to
# build with MinGW-w64 besides ours.
if(WIN32)
    set(KELVO_JUCE_DEFAULT_DIR "${PROJECT_SOURCE_DIR}/.deps/juce-windows")
else()
    set(KELVO_JUCE_DEFAULT_DIR "${PROJECT_SOURCE_DIR}/.deps/juce")
endif()
set(KELVO_JUCE_DIR "${KELVO_JUCE_DEFAULT_DIR}" CACHE PATH "JUCE 8 source tree")
if(NOT EXISTS "${KELVO_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${KELVO_JUCE_DIR}: run scripts/bootstrap or set KELVO_JUCE_DIR")
endif()
add_subdirectory("${KELVO_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
if(MINGW)
    include(MinGW)
endif()

# Settings for every JUCE library we compile: no web views, no curl, and no VST2 identity to replace.
set(KELVO_JUCE_DEFINITIONS JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_DISPLAY_SPLASH_SCREEN=0)
# Nor Windows Media's codecs: the plug-in reads no audio files.
if(WIN32)
    list(APPEND KELVO_JUCE_DEFINITIONS JUCE_USE_WINDOWS_MEDIA_FORMAT=0)
endif()

# Lets `consumer` use a static library that already compiled JUCE's modules, taking over the
# library's include paths and definitions instead of compiling the modules a second time.
function(kelvo_link_juce_library consumer library)
    target_link_libraries(${consumer} PRIVATE ${library})
    target_include_directories(${consumer} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${consumer} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

# In a sanitizer build, the modules that audio, state and the plug-in wrappers run through, as
# compiled by the targets of the calling directory.
function(kelvo_instrument_juce_modules)
    if(NOT KELVO_SANITIZE_FLAGS)
        return()
    endif()
    foreach(module juce_core juce_events juce_data_structures juce_audio_basics juce_audio_processors
                   juce_dsp juce_audio_plugin_client)
        file(GLOB files "${KELVO_JUCE_DIR}/modules/${module}/*.cpp")
        set_property(SOURCE ${files} APPEND PROPERTY COMPILE_OPTIONS ${KELVO_SANITIZE_FLAGS})
    endforeach()
endfunction()
