# (Named so: Qt refuses any toolchain path ending in "/qt" + any character + "toolchain.cmake".)
# Qt's own cross build for the window on Windows: the project's mingw-w64 compilers, without what
# the project adds for its programs (a static link, Wine as the emulator), since Qt builds DLLs
# and must not run anything it builds.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/mingw-w64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
unset(CMAKE_CROSSCOMPILING_EMULATOR)
