# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread and
# std::mutex). Tests run under wine64 through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TV7R45_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TV7R45_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TV7R45_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TV7R45_MINGW_TRIPLET}-windres)

# Only the target's own headers and libraries: the build machine's would be of the wrong kind.
set(CMAKE_FIND_ROOT_PATH /usr/${TV7R45_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that runs on a bare Windows: the C++ and threads runtimes linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs of the build (tests, the command line) run under Wine; wine_run.sh keeps Wine
# quiet and in the prefix that the test run made.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh)
