// Tooltips of several sentences as rich text, so that Qt wraps them to a readable width instead
// of one line as wide as the text (wider than a bench monitor).
#pragma once

#include <QString>
#include <QStringList>

// Each paragraph escaped and set apart; empty for none.
QString WrappedToolTip(const QStringList& paragraphs);
