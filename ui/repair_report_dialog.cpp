/*
 * Shows a modal dialog from which one run's report can be saved as PDF and, where printing is
 * built in, sent to a printer. Neither of these buttons closes the dialog, so the operator can do
 * both or try again after a failure. The drawing itself is left to PaintRepairReport, which saving
 * reaches through WriteRepairReportPdf.
 */
#include "ui/repair_report_dialog.h"

#include <QtWidgets/qtwidgetsglobal.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#if QT_CONFIG(filedialog)
#include <QFileDialog>
#endif
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/repair_report.h"
#include "ui/run_words.h"

#ifdef TV7R45_HAVE_PRINT
#include <QPrintDialog>
#include <QPrinter>
#endif

namespace {

const QString kTitle = QStringLiteral("Отчёт для ремонта");

// Where to save: the operator's choice, or (where Qt has no file dialog) the home folder.
QString ChosenFile(QWidget& parent, const SelfTestRun& run) {
  const QString suggested = QDir::home().filePath(RepairReportFileName(run));
#if QT_CONFIG(filedialog)
  return QFileDialog::getSaveFileName(&parent, QStringLiteral("Сохранить отчёт для ремонта"),
                                      suggested, QStringLiteral("PDF (*.pdf)"));
#else
  (void)parent;
  return suggested;
#endif
}

void SavePdf(QWidget& parent, const SelfTestRun& run) {
  const QString file = ChosenFile(parent, run);
  // A cancelled file dialog returns an empty name, which ends the save without a message.
  if (file.isEmpty())
    return;
  QString error;
  if (!WriteRepairReportPdf(file, run, error)) {
    QMessageBox::warning(&parent, kTitle, QStringLiteral("Отчёт не сохранён: ") + error);
    return;
  }
  QMessageBox::information(&parent, kTitle, QStringLiteral("Отчёт сохранён: ") + file);
}

#ifdef TV7R45_HAVE_PRINT
void Print(QWidget& parent, const SelfTestRun& run) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(kTitle + QStringLiteral(": ") + BoardName(run));
  QPrintDialog dialog(&printer, &parent);
  // The print dialog writes the operator's choices into printer, so it has to finish before the
  // painter begins on it.
  if (dialog.exec() != QDialog::Accepted)
    return;
  QPainter painter;
  if (!painter.begin(&printer)) {
    QMessageBox::warning(&parent, kTitle, QStringLiteral("Принтер не принял отчёт"));
    return;
  }
  PaintRepairReport(printer, painter, run);
  painter.end();
}
#endif

}  // namespace

void OfferRepairReport(QWidget& parent, const SelfTestRun& run) {
  QDialog dialog(&parent);
  dialog.setObjectName(QStringLiteral("repair_report_dialog"));
  dialog.setWindowTitle(kTitle);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(
      new QLabel(QStringLiteral("Плата %1, проверка %2: %3")
                     .arg(BoardName(run), LocalTimeText(run.started), RunResultWord(run)),
                 &dialog));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QPushButton* save =
      buttons->addButton(QStringLiteral("Сохранить PDF…"), QDialogButtonBox::ActionRole);
  // The lambda holds references to dialog and run; both outlive it because exec() returns only
  // once the dialog is closed, and the connection ends with the dialog.
  QObject::connect(save, &QPushButton::clicked, &dialog, [&] { SavePdf(dialog, run); });
#ifdef TV7R45_HAVE_PRINT
  QPushButton* print = buttons->addButton(QStringLiteral("Печать…"), QDialogButtonBox::ActionRole);
  QObject::connect(print, &QPushButton::clicked, &dialog, [&] { Print(dialog, run); });
#endif
  // Close has the reject role, so without this connection the button would do nothing.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}
