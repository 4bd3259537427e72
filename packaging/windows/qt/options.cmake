# Qt base for the window on Windows, trimmed to what the window and the emulator window use:
# Core, Gui, Widgets and Test (the window's tests use it), the Windows platform plugin (and
# offscreen for the tests, which needs FreeType), the Windows styles. Qt's own copies of zlib,
# PCRE2, libpng, FreeType and HarfBuzz are linked in, so nothing but Qt's DLLs and the compiler's
# runtime goes beside the program. Read with `cmake -C`.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_SHARED_LIBS ON CACHE BOOL "")
set(QT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QT_BUILD_TESTS OFF CACHE BOOL "")
set(QT_BUILD_BENCHMARKS OFF CACHE BOOL "")
set(INPUT_opengl no CACHE STRING "")

foreach(feature
    # Modules the window does not use.
    sql network dbus printsupport concurrent xml opengl vulkan
    # Rendering and image formats it does not use.
    direct2d jpeg gif ico fontconfig zstd
    # Tools for other platforms, and qmake (the project builds with CMake).
    androiddeployqt macdeployqt windeployqt qmake
    sessionmanager
    # Graphics tablets: their Windows header (WinTab) is not in Debian's source, whose licence
    # forbids changing it.
    tabletevent)
  set(QT_FEATURE_${feature} OFF CACHE BOOL "")
endforeach()
foreach(library zlib pcre2 png freetype harfbuzz)
  set(QT_FEATURE_system_${library} OFF CACHE BOOL "")
endforeach()
