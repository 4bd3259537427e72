# Qt base for the window on Windows, trimmed to what the window and the emulator window use:
# Core, Gui, Widgets and Test (the window's tests use it), the Windows platform plugin, the
# Windows styles and the PDF writer for the repair report (printing and the file dialog stay off:
# there the report is saved in the user's folder). Qt's own copies of zlib, PCRE2, libpng and
# HarfBuzz are linked in, so nothing but Qt's DLLs and the compiler's runtime goes beside the
# program. Every feature switched off here is one the window's code never reaches: the build is
# the longest the project makes, and each one off shortens it. Read with `cmake -C`.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_SHARED_LIBS ON CACHE BOOL "")
set(QT_BUILD_EXAMPLES OFF CACHE BOOL "")
set(QT_BUILD_TESTS OFF CACHE BOOL "")
set(QT_BUILD_BENCHMARKS OFF CACHE BOOL "")
set(INPUT_opengl no CACHE STRING "")
# Optimised for size, Core and Gui too (they would take -O3): the window draws a few dozen
# widgets, and the build is shorter and the zip smaller.
set(QT_FEATURE_optimize_size ON CACHE BOOL "")

foreach(feature
    # Modules the window does not use.
    sql network dbus printsupport concurrent xml opengl vulkan
    # Rendering, fonts and image formats it does not use. FreeType serves only the offscreen and
    # other non-Windows platforms; the tests under Wine run on the Windows platform.
    direct2d jpeg gif ico fontconfig zstd freetype movie picture
    imageformat_ppm imageformat_xbm
    # Text formats and documents beyond plain and simple rich text.
    textmarkdownreader textmarkdownwriter textodfwriter syntaxhighlighter textbrowser
    # Widgets and dialogs the window and the emulator window do not show.
    style-fusion graphicsview graphicseffect mainwindow dockwidget mdiarea statusbar menubar
    toolbar toolbox splitter splashscreen lcdnumber dial commandlinkbutton fontcombobox
    calendarwidget datetimeedit keysequenceedit treewidget columnview undoview
    datawidgetmapper fscompleter filesystemmodel
    colordialog filedialog fontdialog progressdialog inputdialog errormessage wizard
    undocommand undostack undogroup systemtrayicon desktopservices whatsthis
    # Core services nothing here asks for.
    mimetype mimetype-database sharedmemory systemsemaphore filesystemwatcher
    jalalicalendar hijricalendar islamiccivilcalendar
    transposeproxymodel concatenatetablesproxymodel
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
