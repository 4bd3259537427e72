// Where the repair report goes: a small dialog that saves it as PDF or prints it. Opened from the
// test panel after a failed run and from the history window for any run.
#pragma once

#include "history/history_record.h"

class QWidget;

// Asks the operator to save or print the report of run, over parent; says so when saving fails.
void OfferRepairReport(QWidget& parent, const SelfTestRun& run);
