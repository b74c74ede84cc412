# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread needs). Libraries that have no Windows build in Debian are cross-built into a
# deps folder (TAVO_WIN_DEPS, see .ci/windows.sh); nothing is taken from the host's own lib dirs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TAVO_WIN_DEPS)
  set(TAVO_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/win-deps")
endif()
get_filename_component(TAVO_WIN_DEPS "${TAVO_WIN_DEPS}" ABSOLUTE)
set(TAVO_WIN_DEPS "${TAVO_WIN_DEPS}" CACHE PATH "Cross-built libraries for the Windows build")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVO_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${TAVO_WIN_DEPS}")
set(CMAKE_PREFIX_PATH "${TAVO_WIN_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the cross-built .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${TAVO_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Self-contained executables: no libstdc++/libgcc/winpthread DLLs to carry beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine when it is there (ctest; the CI script runs the test binary directly).
find_program(TAVO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TAVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TAVO_WINE}")
endif()
