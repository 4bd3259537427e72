// Design constants of the main window: sizes and places at 96 dpi, version numbers, captions,
// fonts and indicator colours.
#pragma once

#include <QColor>
#include <QKeySequence>
#include <QString>
#include <array>

namespace design {

inline constexpr int kClientWidth = 792;
inline constexpr int kClientHeight = 573;
inline constexpr int kLeft = 463;
inline constexpr int kTop = 169;

inline constexpr int kTopBarHeight = 25;
// Height of the board picture and of the test panel; all vertical growth goes to the grid.
inline constexpr int kPictureHeight = 452;
inline constexpr int kFixedHeight = kTopBarHeight + kPictureHeight;  // 477
inline constexpr int kTestPanelWidth = 104;

inline constexpr int kProgramVersionMajor = 2;
inline constexpr int kProgramVersionMinor = 6;

inline const QString kCaptionPrefix = QStringLiteral("Модуль ТВ7Р45 v ");
inline const QString kVersionPrefix = QStringLiteral("v ");

// Fonts by pixel height. Where a designed family is missing, the first present face of
// kStandInFamilies stands in (each keeps every caption inside its control), else the system's
// general family.
inline const QString kWindowFontFamily = QStringLiteral("MS Sans Serif");
inline constexpr int kWindowFontPixels = 11;
// Width of a digit in the window font; a stand-in family is narrowed or widened to it.
inline constexpr qreal kWindowFontDigitAdvance = 6.0;
// Width of a blank in the window font; a stand-in's blanks are spaced to it.
inline constexpr qreal kWindowFontBlankAdvance = 3.0;
inline const QString kConnectorFontFamily = QStringLiteral("Tahoma");
inline constexpr int kConnectorFontPixels = 16;
inline constexpr std::array kStandInFamilies = {"DejaVu Sans", "Liberation Sans", "Nimbus Sans",
                                                "Noto Sans", "Lato"};

// Dot colours.
inline constexpr QColor kDotOffColor{255, 255, 255};
inline constexpr QColor kOutputOnColor{255, 0, 0};
inline constexpr QColor kInputActiveColor{0, 128, 0};
// Rings around the dots of the step selected in the grid, in the colour of the selection.
inline constexpr QColor kRingColor{0, 120, 215};
// Rings around the dots that the diagnosis of the selected failed step suspects.
inline constexpr QColor kSuspectRingColor{220, 0, 0};

// Result grid at a glance: verdicts of this run in colour, those left from an earlier run grey;
// the step under way tinted, its number strongly (the fixed column is never selected).
inline constexpr QColor kVerdictPassedColor{0, 128, 0};
inline constexpr QColor kVerdictFailedColor{204, 0, 0};
inline constexpr QColor kVerdictStaleColor{160, 160, 160};
// A run that the operator's hand disturbed: neither a pass nor a fail.
inline constexpr QColor kVerdictDisturbedColor{176, 96, 0};
inline constexpr QColor kStepUnderWayColor{255, 200, 0};
inline constexpr QColor kStepUnderWayRowColor{255, 243, 205};

// Speed slider: the test timer's interval is kTestSpeedMax + kTestSpeedMin - position.
inline constexpr int kTestSpeedMin = 20;
inline constexpr int kTestSpeedMax = 500;

// Result grid: the header is row 0, step n is row n.
inline constexpr int kGridColumnCount = 4;
inline constexpr std::array<int, kGridColumnCount> kGridColumnWidths = {32, 178, 374, 173};
inline constexpr int kGridRowHeight = 20;
inline constexpr int kGridStepColumn = 0;
// The step numbers form a fixed column, like the header row.
inline constexpr int kGridFixedColumnCount = 1;
inline constexpr int kGridOutputColumn = 1;
inline constexpr int kGridInputColumn = 2;
inline constexpr int kGridResultColumn = 3;
inline const std::array<QString, kGridColumnCount> kGridHeader = {
    QStringLiteral("N"), QStringLiteral("Выход"), QStringLiteral("Вход"),
    QStringLiteral("Результат")};
inline const QString kVerdictNotRun = QStringLiteral("невыполнен");
inline const QString kVerdictPassed = QStringLiteral("ПРОЙДЕН");
inline const QString kVerdictFailed = QStringLiteral("ОШИБКА");

// Test panel.
inline const QString kStartCaption = QStringLiteral("ПУСК");
inline const QString kStopCaption = QStringLiteral("СТОП");

// Status block, as the poll writes it.
inline const QString kStatusNotConnected = QStringLiteral("не подключен");
inline const QString kStatusConnected = QStringLiteral("подключен");
inline const QString kStatusBootloader = QStringLiteral("загрузчик");
inline const QString kNotAvailable = QStringLiteral("н/д");
// Why a board that is present does not connect, in the top bar, which the design leaves empty.
inline const QString kBoardBusyNote =
    QStringLiteral("Плата %1 занята программой %2; подключится, как только освободится");
inline const QString kBoardDeniedNote =
    QStringLiteral("Нет доступа к плате %1: нужно правило udev 60-tv7r45.rules (см. README)");
// The board that --device names is not present: the boards that are, to name instead.
inline const QString kDeviceAbsentNote =
    QStringLiteral("По пути %1 платы нет; подключены платы: %2 (укажите --device)");
inline const QString kDeviceAbsentNoBoardsNote =
    QStringLiteral("По пути %1 платы нет; других плат тоже не найдено");
// Every removal of a HID device drops the connection until the next arrival, also when the
// board itself stayed plugged in.
inline const QString kOtherDeviceRemovedNote =
    QStringLiteral("Отключено другое устройство, связь с платой прервана: переподключите плату");
inline constexpr int kNoteMargin = 6;
inline const QString kHistoryNotKept =
    QStringLiteral("Запись о прогоне не сохранена в истории: %1");
inline const QString kFlashNotKept = QStringLiteral("Запись о прошивке не сохранена в истории: %1");
// Records that the store could not take wait in the local spool until it can.
inline const QString kHistoryWaiting = QStringLiteral("История недоступна, записей в очереди: %1");
// Records that the store refused for good, kept apart in the spool for the operator to see.
inline const QString kHistorySetAside =
    QStringLiteral("Записей, не принятых историей, отложено: %1 (tv7r45-cli history sync)");
// Opens the history window.
inline const QKeySequence kHistoryShortcut{QStringLiteral("Ctrl+H")};
inline const QString kOn = QStringLiteral("вкл");
inline const QString kOff = QStringLiteral("выкл");
inline const QString kToTestModeCaption = QStringLiteral("Перейти в режим тестирования");
inline const QString kToWorkingModeCaption = QStringLiteral("Перейти в рабочий режим");

}  // namespace design
