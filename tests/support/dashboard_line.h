// The line the dashboard's suites show, the same in the API's suite and the browser's: two days,
// two stations, slots, first passes and retests, an aborted run, a run of one step, a simulated
// run, and a fixture whose harness wears (one wire failing on three units in a row at line-1's
// slot A).
#pragma once

#include <string>
#include <vector>

#include "history/history_record.h"

// The runs in the order they are to be recorded (the store numbers them 1, 2, ... so).
std::vector<SelfTestRun> DashboardLine();

// The window that holds all of them: since 2026-12-01, until 2026-12-03.
inline constexpr const char* kDashboardLineSince = "2026-12-01";
inline constexpr const char* kDashboardLineUntil = "2026-12-03";

// Run 2 (U2 at line-1/A): failed with the worn wire, input 1.5 and output 3, whose dots on the
// board picture are these, in the picture's order.
inline constexpr std::int64_t kDashboardWornRun = 2;
inline const std::vector<std::string> kDashboardWornDots = {"Shape17", "Shape56"};
