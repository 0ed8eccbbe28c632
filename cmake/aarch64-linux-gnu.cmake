# Cross-compiles for 64-bit ARM Linux (Debian's arm64) on a Debian machine of another architecture,
# with Debian's cross toolchain (crossbuild-essential-arm64) and the arm64 multiarch development
# packages: their libraries live in /usr/lib/aarch64-linux-gnu beside the machine's own, their
# headers in /usr/include, so there is no separate system root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiply-adds are never fused, as on x86_64, whose baseline has no FMA: the same bits as there, in
# JUCE's parameter snapping (a fused -24 + 2400 * 0.01f is -5.4e-7, not 0) as in the filters.
set(CMAKE_C_FLAGS_INIT -ffp-contract=off)
set(CMAKE_CXX_FLAGS_INIT -ffp-contract=off)

# pkg-config reads the arm64 packages' .pc files only (JUCE's sub-build of its host tool unsets this).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Programs built here run under emulation: JUCE's LV2 manifest writer after each LV2 build (CMake
# runs a cross-built program of a build step only through an emulator) and the tests under ctest.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
