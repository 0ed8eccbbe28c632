# JUCE's modules built with MinGW-w64 for Windows. JUCE names the Windows libraries it needs in
# `#pragma comment (lib, ...)`, which only Microsoft's linker reads: here they are linked by name.
# Debian's JUCE takes zlib, libpng and libjpeg from the system instead of its own copies; for
# Windows they are MinGW builds, linked statically as the C and C++ runtimes are, so that the
# plug-ins import Windows' own DLLs alone.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

target_link_libraries(juce_core INTERFACE ZLIB::ZLIB
    kernel32 user32 advapi32 shell32 ole32 oleaut32 uuid version shlwapi winmm ws2_32 wininet
    iphlpapi netapi32 rpcrt4 dbghelp)
target_link_libraries(juce_graphics INTERFACE PNG::PNG JPEG::JPEG
    gdi32 d2d1 dwrite dxgi d3d11 dcomp windowscodecs)
target_link_libraries(juce_gui_basics INTERFACE
    comdlg32 comctl32 imm32 dwmapi uxtheme sapi opengl32)
