// A line's month as the benchmarks fill a store with it: the same runs, steps and findings for
// the summary's figures (history_bench) and the dashboard's (line_month_store).
#pragma once

#include <string_view>

inline constexpr int kLineMonthRuns = 100'000;

// kLineMonthRuns runs of the whole plan (23 steps each, 2.3 million steps) half a
// minute apart, at 4 stations of 2 slots, 70,000 units (30,000 of them tested twice), one run in
// 13 failed at one step with one finding of two lines, one in 97 aborted. Made straight in SQL,
// in the shape the program writes.
inline constexpr std::string_view kLineSqlite = R"sql(
WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < 100000)
INSERT INTO runs (station, program_version, board_path, firmware, app_version, dut_id, usb_serial,
  simulated, started, finished, settle_ms, result, coverage, repetitions, slot, operator_name)
SELECT 'line-' || (n % 4), '2.6.0', '/dev/hidraw0', 'application', '1.0.9', 'DUT-' || (n % 70000),
  'SER-' || n, 0, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || (n * 30) || ' seconds'),
  strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || (n * 30 + 12 + n % 5) || ' seconds'), 20,
  CASE WHEN n % 97 = 0 THEN 'aborted' WHEN n % 13 = 0 THEN 'fail' ELSE 'pass' END, 'plan', 1,
  CAST(n % 8 AS TEXT), 'op-' || (n % 3)
FROM i;
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 23)
INSERT INTO steps SELECT r.id, s.n, 1, s.n, 'K' || s.n, 'X' || s.n,
  CASE WHEN r.result = 'fail' AND s.n = r.id % 23 + 1 THEN 'fail' ELSE 'pass' END,
  4294967295, 4294967295, 4294967294, 4294967295 FROM runs r, s;
)sql";
// The same in PostgreSQL, in two parts: the runs, then their steps, which the benchmarks insert
// a slice of runs ($1 to $2) at a time, each statement well inside the connection's reply time.
inline constexpr std::string_view kLinePgRuns = R"sql(
INSERT INTO runs (station, program_version, board_path, firmware, app_version, dut_id, usb_serial,
  simulated, started, finished, settle_ms, result, coverage, repetitions, slot, operator_name)
SELECT 'line-' || (n % 4), '2.6.0', '/dev/hidraw0', 'application', '1.0.9', 'DUT-' || (n % 70000),
  'SER-' || n, 0,
  to_char(timestamp '2026-01-01' + n * 30 * interval '1 second', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
  to_char(timestamp '2026-01-01' + (n * 30 + 12 + n % 5) * interval '1 second',
          'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), 20,
  CASE WHEN n % 97 = 0 THEN 'aborted' WHEN n % 13 = 0 THEN 'fail' ELSE 'pass' END, 'plan', 1,
  CAST(n % 8 AS TEXT), 'op-' || (n % 3)
FROM generate_series(1, 100000) n;
)sql";
inline constexpr std::string_view kLinePgSteps = R"sql(
INSERT INTO steps SELECT r.id, s, 1, s, 'K' || s, 'X' || s,
  CASE WHEN r.result = 'fail' AND s = r.id % 23 + 1 THEN 'fail' ELSE 'pass' END,
  4294967295, 4294967295, 4294967294, 4294967295
FROM runs r, generate_series(1, 23) s WHERE r.id BETWEEN $1 AND $2
)sql";
// The findings of the failed runs, the same in both dialects; PostgreSQL then gathers its figures.
inline constexpr std::string_view kLineFindings = R"sql(
INSERT INTO findings (run_id, seq, kind, summary, details, line_key)
SELECT id, 1, 'no_signal', 'нет сигнала', '{}', 'no_signal in1.' || (id % 20) || ' out' || (id % 26 + 1)
FROM runs WHERE result = 'fail';
INSERT INTO finding_lines SELECT run_id, 1, 1, 'input', 1, run_id % 20, NULL, 'X5:A' || (run_id % 20)
FROM findings;
INSERT INTO finding_lines SELECT run_id, 1, 2, 'output', NULL, NULL, run_id % 26 + 1,
  'X2:B' || (run_id % 26 + 1) FROM findings;
)sql";
inline constexpr std::string_view kPgAnalyze = "ANALYZE;";
