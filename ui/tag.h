// A control's Tag: a small integer that the window's handlers read to tell controls apart.
// Dots carry it as a member (TShape::Tag); every other control as the dynamic property "Tag".
#pragma once

#include <QObject>
#include <QVariant>

inline constexpr char kTagProperty[] = "Tag";

// The control's Tag; 0 when none was set, as for a freshly designed control.
inline int Tag(const QObject* control) {
  return control->property(kTagProperty).toInt();
}

inline void SetTag(QObject* control, int tag) {
  control->setProperty(kTagProperty, tag);
}
