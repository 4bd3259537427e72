# The window's suites against the emulated board: its controls and history, the emulator's control
# window, the carried image, and on Linux the udev watcher; headless (offscreen) on Linux. On
# Windows they run under Wine, one ctest a suite, with Qt's DLLs from where scripts/windows_qt.sh
# installed them, on Wine's own platform and a virtual display (Qt's offscreen platform finds no
# fonts there, so text would measure nothing); and the window runs once as a technician uses it.
find_package(Qt6 REQUIRED COMPONENTS Test)

# Wine passes no QT_ variable to a Windows program: the platform goes as Qt's own argument.
function(tv7r45_window_suite target)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    add_test(NAME ${target}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_display_run.sh $<TARGET_FILE:${target}>
                     ${ARGN} -platform windows)
    set_tests_properties(${target} PROPERTIES
      LABELS windows
      ENVIRONMENT "WINEPATH=Z:${TV7R45_WINDOWS_QT}/bin")
  elseif(WIN32)
    add_test(NAME ${target} COMMAND ${target} ${ARGN})
    set_tests_properties(${target} PROPERTIES LABELS windows)
  else()
    gtest_discover_tests(${target} PROPERTIES ENVIRONMENT ${TV7R45_TEST_ENV})
  endif()
endfunction()

# The window's tests start from fresh records and the emulated board, bound.
add_library(tv7r45_window_setup STATIC support/emulated_window_setup.cpp)
target_link_libraries(tv7r45_window_setup PUBLIC tv7r45_sim_qt tv7r45_device tv7r45_history_places
                                          PRIVATE Qt6::Test)

if(NOT WIN32)
  add_executable(watcher_tests
    watcher_test.cpp
    support/qt_test_main.cpp
  )
  target_link_libraries(watcher_tests PRIVATE tv7r45_watcher tv7r45_sim_qt Qt6::Widgets
                                              GTest::gtest)
  gtest_discover_tests(watcher_tests PROPERTIES ENVIRONMENT ${TV7R45_TEST_ENV})
endif()

add_executable(ui_tests
  ui_board_test.cpp
  ui_diagnosis_test.cpp
  ui_history_test.cpp
  ui_history_worker_test.cpp
  ui_indicator_map_test.cpp
  ui_keyboard_test.cpp
  ui_main_form_test.cpp
  ui_operator_view_test.cpp
  ui_repair_bench_test.cpp
  ui_run_parts_test.cpp
  ui_run_watch_test.cpp
  ui_truth_test.cpp
  support/qt_test_main.cpp
)
target_link_libraries(ui_tests PRIVATE tv7r45_ui tv7r45_sim_qt tv7r45_hid_script
                               tv7r45_window_setup tv7r45_close_signals Qt6::Test GTest::gtest)
# The window's history against a store that never answers: its stalled server is a socket.
if(WIN32)
  target_sources(ui_tests PRIVATE support/session_end_windows.cpp)
  target_link_libraries(ui_tests PRIVATE ws2_32)
endif()
tv7r45_window_suite(ui_tests)

# The main form once per font set (cmake/test_fonts.cmake): its captions whole and inside their
# controls, on Linux in the face it must choose from that set. Under Wine DejaVu alone is left
# out: its rasteriser rounds DejaVu's digits and blanks apart at every stretch, so the numbers
# over the dots cannot be lined up in it there.
foreach(set IN LISTS TV7R45_FONT_SETS)
  set(fonts "FONTCONFIG_FILE=${TV7R45_FONTS_DIR}/${set}.conf")
  if(NOT WIN32)
    list(GET TV7R45_FONT_SET_${set} 0 face)
    add_test(NAME ui_font_set.${set} COMMAND ui_tests --gtest_filter=MainFormTest.*)
    set_tests_properties(ui_font_set.${set} PROPERTIES LABELS fonts
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${fonts};TV7R45_EXPECTED_FACE=${face}")
  elseif(CMAKE_CROSSCOMPILING AND NOT "${set}" STREQUAL "dejavu")
    add_test(NAME ui_font_set.${set}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine_display_run.sh $<TARGET_FILE:ui_tests>
                     --gtest_filter=MainFormTest.* -platform windows)
    set_tests_properties(ui_font_set.${set} PROPERTIES LABELS "windows;fonts"
      ENVIRONMENT "WINEPATH=Z:${TV7R45_WINDOWS_QT}/bin;${fonts}")
  endif()
endforeach()

add_executable(firmware_tests
  firmware_image_test.cpp
  support/qt_test_main.cpp
)
target_compile_definitions(firmware_tests PRIVATE
  TV7R45_FIRMWARE_IMAGE_PATH="${TV7R45_FIRMWARE_IMAGE}")
target_link_libraries(firmware_tests PRIVATE tv7r45_firmware Qt6::Widgets GTest::gtest)
tv7r45_window_suite(firmware_tests)

# The emulator's control window, alone and beside the main window.
add_executable(sim_window_tests
  sim_window_test.cpp
  support/qt_test_main.cpp
)
target_link_libraries(sim_window_tests PRIVATE tv7r45_sim_qt tv7r45_ui tv7r45_window_setup
                                       Qt6::Test GTest::gtest)
tv7r45_window_suite(sim_window_tests)

# The window on Wine's own platform and a virtual display, in a prefix of its own: test mode and
# ПУСК clicked, the whole plan run; the screen saved beside the build for a person to look at.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  add_executable(window_live_tests window_live_test.cpp support/qt_test_main.cpp)
  target_link_libraries(window_live_tests PRIVATE tv7r45_ui tv7r45_sim_qt tv7r45_window_setup
                                                  Qt6::Test GTest::gtest)
  tv7r45_window_suite(window_live_tests)
  set_property(TEST window_live_tests APPEND PROPERTY ENVIRONMENT
               "TV7R45_LIVE_SCREENSHOT=Z:${CMAKE_BINARY_DIR}/tv7r45-window-windows.png")
endif()
