# What the window adds to the Windows zip: tv7r45.exe (app/ installs it), the Qt DLLs it loads
# and the plugins Qt loads for it (beside it, where Qt looks first), the compiler's runtime DLLs
# that Qt's DLLs name, and Qt's licence texts. Qt stays in DLLs of its own, so that a user can
# replace them, as the LGPL asks.
set(TV7R45_QT_DLLS Qt6::Core Qt6::Gui Qt6::Widgets)
foreach(target IN LISTS TV7R45_QT_DLLS)
  get_target_property(dll ${target} IMPORTED_LOCATION_RELEASE)
  install(FILES ${dll} DESTINATION .)
endforeach()

# Plugins by folder: the Windows platform, and the style that makes the window look native.
set(TV7R45_QT_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll)
foreach(plugin IN LISTS TV7R45_QT_PLUGINS)
  cmake_path(GET plugin PARENT_PATH folder)
  install(FILES ${TV7R45_WINDOWS_QT}/plugins/${plugin} DESTINATION ${folder})
endforeach()

set(TV7R45_RUNTIME_DLLS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
foreach(dll IN LISTS TV7R45_RUNTIME_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll} is missing beside ${CMAKE_CXX_COMPILER}: run scripts/setup.sh")
  endif()
  install(FILES ${path} DESTINATION .)
endforeach()

install(DIRECTORY ${TV7R45_WINDOWS_QT}/LICENSES/ DESTINATION licences/Qt)
