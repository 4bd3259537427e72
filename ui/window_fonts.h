// The window's two faces: the designed families where the system has them, else stand-ins picked
// from a list of faces that keep every caption inside its control, never whatever face the
// system's matcher finds nearest.
#pragma once

#include <QFont>
#include <QString>

// The family the window draws `designed` with: `designed` itself when present, else the first
// present face of design::kStandInFamilies, else the system's general family.
QString PickFamily(const QString& designed);

// The window font: the designed family at its pixel height, else the first stand-in that can be
// brought to the designed digit and blank widths (the position numbers stand under their dots by
// blanks), else the one that comes nearest.
QFont WindowFont();

// The bold connector captions (X1 to X6), a family of their own at their pixel height, set
// smaller only where a stand-in's line is taller than `line_room` pixels.
QFont ConnectorFont(int line_room);
