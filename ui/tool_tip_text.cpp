/*
 * Joins the non-empty paragraphs as HTML, escaped so that markup characters show as typed.
 */
#include "ui/tool_tip_text.h"

QString WrappedToolTip(const QStringList& paragraphs) {
  QString tip;
  for (const QString& paragraph : paragraphs) {
    if (!paragraph.isEmpty())
      tip += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>");
  }
  return tip;
}
