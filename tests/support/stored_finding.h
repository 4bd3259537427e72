// A finding as the programs store it, for suites that write their own runs: its details name its
// lines, then whatever more_details adds (which the readers of lines pass over).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"

inline FindingRecord StoredFinding(const char* kind, const std::vector<FindingLine>& lines,
                                   std::string text, std::string_view more_details = "") {
  std::string inputs;
  std::string outputs;
  for (const FindingLine& line : lines) {
    std::string& list = line.side == LineSide::Input ? inputs : outputs;
    list += list.empty() ? "" : ",";
    list +=
        line.side == LineSide::Input
            ? R"({"group":)" + std::to_string(line.group) + R"(,"bit":)" +
                  std::to_string(line.bit) + R"(,"pin":")" + line.pin + R"("})"
            : R"({"output":)" + std::to_string(line.output) + R"(,"pin":")" + line.pin + R"("})";
  }
  return {kind, std::move(text),
          R"({"inputs":[)" + inputs + R"(],"outputs":[)" + outputs + "]" +
              std::string(more_details) + "}"};
}
