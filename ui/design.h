// Design constants of the main window: sizes and places at 96 dpi, version numbers, captions.
#pragma once

#include <QString>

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
inline constexpr int kImageVersion[] = {1, 0, 9};

inline const QString kCaptionPrefix = QStringLiteral("Модуль ТВ7Р45 v ");

}  // namespace design
