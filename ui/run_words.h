// A stored run in the operator's words, shared by the history window and the repair report: its
// result, the firmware it ran on, the board by the name on its label, and its time on the
// bench's clock.
#pragma once

#include <QString>
#include <optional>

#include "history/history_record.h"

// "годен", "брак", "прерван"; a stored word this program does not know, as it stands.
QString RunResultWord(const SelfTestRun& run);
// "рабочая", "рабочая (без маркера ответа)", "загрузчик".
QString FirmwareWord(const SelfTestRun& run);
// The board as the operator knows it: the unit's own id, else its serial number, else where it
// was plugged in.
QString BoardName(const SelfTestRun& run);
// "2026-12-18 14:03:07" in the machine's time zone.
QString LocalTimeText(HistoryTime time);
// "2026-12-18 11:03:07" in UTC.
QString UtcTimeText(HistoryTime time);
// Whether the run passed (true) or failed (false); none for one aborted or of unknown result.
std::optional<bool> RunPassed(const SelfTestRun& run);
