// The repair report: one page (more only for a long list) that goes with a failed board to the
// repair bench: the unit, when and where it was tested, its failed steps, the findings with the
// pins named as the board picture numbers them, and the board picture with the suspects ringed.
// In Russian; written as PDF through Qt's own writer and printed through Qt's printer.
#pragma once

#include <QString>

#include "history/history_record.h"

class QPagedPaintDevice;
class QPainter;

// Draws the report on a paged device (a PDF writer, a printer) that painter has begun on; a list
// too long for the page goes on on the next.
void PaintRepairReport(QPagedPaintDevice& device, QPainter& painter, const SelfTestRun& run);

// Writes the report to a PDF file (A4). False, with the reason in error, when it cannot.
bool WriteRepairReportPdf(const QString& file, const SelfTestRun& run, QString& error);

// A name for the report's file: the board and the time, no characters a file system refuses.
QString RepairReportFileName(const SelfTestRun& run);
