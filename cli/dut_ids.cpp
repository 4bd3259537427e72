/*
 * Decides which unit id each board under test carries, and checks the ids before they are used.
 * ReadDutIdArgument parses one --dut-id value; AssignDutIds then picks a way: the boards' serials,
 * one id for a single board, ids by path, or no ids. Its result runs parallel to boards, so ids[i]
 * belongs to boards[i]. Every refusal is a usage failure whose message names the argument or the
 * boards concerned.
 */
#include "cli/dut_ids.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/text_checks.h"

namespace {

constexpr char kPathSeparator = '=';
constexpr std::string_view kBlanks = " \t";

Failure Refusal(std::string message) {
  return Failure{ExitCode::Usage, std::move(message)};
}

// The ids of PATH=ID arguments, one for every board.
CliResult<std::vector<std::string>> IdsByPath(std::span<const DutIdArgument> given,
                                              std::span<const PresentBoard> boards) {
  std::map<std::string, std::string, std::less<>> by_path;
  for (const DutIdArgument& argument : given) {
    // An argument without a path gets here only beside others, since AssignDutIds handles a lone
    // one itself.
    if (argument.path.empty()) {
      return Refusal("--dut-id " + argument.id +
                     " names no board: give one --dut-id ID for a single board, or each board "
                     "its own --dut-id PATH=ID");
    }
    // emplace leaves an existing entry alone and reports false, so a repeated path is refused even
    // when both ids are equal.
    if (!by_path.emplace(argument.path, argument.id).second)
      return Refusal("--dut-id names the board " + argument.path + " twice");
    const bool under_test = std::ranges::any_of(
        boards, [&argument](const PresentBoard& board) { return board.path == argument.path; });
    if (!under_test) {
      return Refusal("--dut-id " + argument.path + "=" + argument.id +
                     " names no board under test; the boards under test:" + BoardList(boards));
    }
  }
  std::vector<std::string> ids;
  std::vector<PresentBoard> without;
  // Walks the boards, not the arguments, so that the ids come out in board order. A board without
  // an id gets an empty placeholder and is also put in without; the placeholders are never
  // returned, because a non-empty without ends in a refusal that lists all such boards at once.
  for (const PresentBoard& board : boards) {
    const auto found = by_path.find(board.path);
    if (found == by_path.end())
      without.push_back(board);
    ids.push_back(found == by_path.end() ? std::string{} : found->second);
  }
  if (!without.empty()) {
    return Refusal("every board under test needs its own --dut-id PATH=ID; none for:" +
                   BoardList(without));
  }
  return ids;
}

// The boards' USB serial numbers as their ids.
CliResult<std::vector<std::string>> IdsFromSerials(std::span<const PresentBoard> boards) {
  std::vector<std::string> ids;
  for (const PresentBoard& board : boards) {
    if (board.serial.empty()) {
      return Refusal("the board " + board.path +
                     " reports no USB serial number to take its id from; give it with "
                     "--dut-id PATH=ID");
    }
    // A serial comes from the device and has not been through ReadDutIdArgument, so it must pass
    // the same check as a typed id.
    if (const auto problem = DutIdProblem(board.serial)) {
      return Refusal("the USB serial number of the board " + board.path +
                     " cannot be its id: " + *problem + "; give it with --dut-id PATH=ID");
    }
    ids.push_back(board.serial);
  }
  return ids;
}

// One unit's id on two boards would make them one unit in the history.
CliResult<std::vector<std::string>> EachOnce(std::vector<std::string> ids,
                                             std::span<const PresentBoard> boards) {
  // Compares each pair once and relies on ids and boards having the same order and length. With
  // ids A, B, A the match is at i = 0 and j = 2, and the message names boards[0] and boards[2].
  // Empty ids do not count as duplicates.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      if (!ids[i].empty() && ids[i] == ids[j]) {
        return Refusal("the boards " + boards[i].path + " and " + boards[j].path +
                       " would both be the unit " + ids[i] + "; give each its own id");
      }
    }
  }
  return ids;
}

}  // namespace

// No value means the id can be used; otherwise the text is a phrase that callers append to their
// own message. The empty check comes first because front() and back() need at least one character.
std::optional<std::string> DutIdProblem(std::string_view id) {
  if (id.empty())
    return "it is empty";
  if (kBlanks.find(id.front()) != std::string_view::npos ||
      kBlanks.find(id.back()) != std::string_view::npos)
    return "it begins or ends with a blank";
  if (auto problem = TextProblem(id, kDutIdMaxBytes))
    return problem;
  // A label printed from the id must read as the id does.
  return BidiControlProblem(id);
}

CliResult<DutIdArgument> ReadDutIdArgument(std::string_view text) {
  // The bytes are judged first, counted as the user typed them, so that no message repeats a
  // byte that could garble a terminal or a report.
  if (const auto problem = TextProblem(text, std::numeric_limits<std::size_t>::max()))
    return Refusal("--dut-id: " + *problem);
  DutIdArgument argument;
  // The first '=' splits the text: "p=a=b" gives path "p" and id "a=b". An id that itself holds
  // '=' therefore needs a path before it, as "a=b" alone is read as id "b" for board "a".
  const auto separator = text.find(kPathSeparator);
  if (separator == std::string_view::npos) {
    argument.id = text;
  } else {
    argument.path = text.substr(0, separator);
    argument.id = text.substr(separator + 1);
    if (argument.path.empty())
      return Refusal("--dut-id " + std::string(text) + ": no board path before '='");
  }
  if (const auto problem = DutIdProblem(argument.id))
    return Refusal("--dut-id " + std::string(text) + ": not a unit's id: " + *problem);
  return argument;
}

CliResult<std::vector<std::string>> AssignDutIds(const DutIdChoice& choice,
                                                 std::span<const PresentBoard> boards) {
  // Serials take precedence: choice.given is not read on this branch.
  if (choice.from_serial) {
    CliResult<std::vector<std::string>> ids = IdsFromSerials(boards);
    if (!ids)
      return ids;
    return EachOnce(std::move(ids.value()), boards);
  }
  // Without any choice each board gets an empty id, which keeps the result as long as boards.
  if (choice.given.empty())
    return std::vector<std::string>(boards.size());
  // A lone id without a path needs no board named, but fits one board at most.
  if (choice.given.size() == 1 && choice.given.front().path.empty()) {
    if (boards.size() > 1) {
      return Refusal("one --dut-id for " + std::to_string(boards.size()) +
                     " boards would make them one unit; give each board its own with "
                     "--dut-id PATH=ID, or take the ids from --dut-id-from serial:" +
                     BoardList(boards));
    }
    return std::vector<std::string>(boards.size(), choice.given.front().id);
  }
  CliResult<std::vector<std::string>> ids = IdsByPath(choice.given, boards);
  if (!ids)
    return ids;
  return EachOnce(std::move(ids.value()), boards);
}
