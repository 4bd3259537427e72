// What the window keeps track of beside its controls, without widgets: the run's interruptions
// and verdict, the step lists it shows, a board that stops answering, and an upload's outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/logic/run_watch.h"
#include "ui/logic/upload_outcome.h"
#include "ui/silence_watch.h"

namespace {

// The path comes first, then the serial number; the notes below quote both.
const BoardIdentity kBoardA{"/dev/hidraw3", "A-1"};

struct NoteCase {
  const char* name;
  std::function<void(RunWatch&)> run;  // after a start on board A at step 1
  const char* note;
  // Whether the run touched a board other than the one it started on. It stays true after the
  // first board comes back.
  bool other_board;
};

class RunWatchNoteTest : public ::testing::TestWithParam<NoteCase> {};

// The note is read after end(), so ending a run must keep what was gathered about it. Only the
// pause itself is over by then.
TEST_P(RunWatchNoteTest, NoteNamesThePausesAndWhatDifferedOfTheBoard) {
  RunWatch watch;
  watch.start(kBoardA, 1);
  GetParam().run(watch);
  watch.end();
  EXPECT_EQ(watch.note(), GetParam().note);
  EXPECT_EQ(watch.other_board(), GetParam().other_board);
  EXPECT_FALSE(watch.paused());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunWatchNoteTest,
    ::testing::Values(
        NoteCase{"Uninterrupted",
                 [](RunWatch& w) {
                   w.connection(kBoardA, 4);  // another device came: the board found again
                 },
                 "", false},
        NoteCase{"PausedTwice",
                 [](RunWatch& w) {
                   // A connection without a board opens a pause at the given step, and the next
                   // one with a board closes it. A repeated loss during a pause adds nothing, so
                   // the note lists step 7 once.
                   w.connection(std::nullopt, 7);
                   w.connection(std::nullopt, 7);  // a second removal while away: one pause
                   w.connection(kBoardA, 7);
                   w.connection(std::nullopt, 12);
                   w.connection(kBoardA, 12);
                 },
                 "прогон приостанавливался (шаги 7, 12): плата отключалась", false},
        NoteCase{"PausedByAnotherDeviceAndByTheBoard",
                 [](RunWatch& w) {
                   // The third argument tells why the link went. Left out, it means that the board
                   // itself went, as in step 9 below.
                   w.connection(std::nullopt, 2, LinkLoss::OtherDeviceRemoved);
                   w.connection(kBoardA, 2);
                   w.connection(std::nullopt, 9);
                   w.connection(kBoardA, 9);
                   // The note groups pauses by cause and not by time: the board's own pause in
                   // step 9 is named first, then steps 2 and 15 together.
                   w.connection(std::nullopt, 15, LinkLoss::OtherDeviceRemoved);
                   w.connection(kBoardA, 15);
                 },
                 "прогон приостанавливался (шаг 9): плата отключалась; прогон "
                 "приостанавливался (шаги 2, 15): отключалось другое устройство, связь с платой "
                 "прерывалась",
                 false},
        NoteCase{"SameSerialAnotherPath",
                 [](RunWatch& w) {
                   w.connection(std::nullopt, 3);
                   // The serial is the same but the path is not. The run is still marked as
                   // continued on another board, and the note gives both paths so that the reader
                   // can judge.
                   w.connection(BoardIdentity{"/dev/hidraw4", "A-1"}, 3);
                 },
                 "прогон приостанавливался (шаг 3): плата отключалась; продолжен на плате с "
                 "другим путём: /dev/hidraw3 → /dev/hidraw4, серийный номер тот же (A-1)",
                 true},
        NoteCase{"AnotherSerialSamePath",
                 [](RunWatch& w) {
                   w.connection(std::nullopt, 3);
                   // The path is unchanged, but the serial is gone, which counts as another board;
                   // the note writes the missing serial as "нет".
                   w.connection(BoardIdentity{"/dev/hidraw3", ""}, 3);
                   w.connection(std::nullopt, 5);
                   // The return of the first board does not undo the mark, because steps may have
                   // been judged on the other one meanwhile.
                   w.connection(kBoardA, 5);  // back on the first board: still marked
                 },
                 "прогон приостанавливался (шаги 3, 5): плата отключалась; продолжен на другой "
                 "плате: серийный номер A-1 → нет",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A run may start with no board present. It is then paused at its first step, and the first board
// to come is taken as its own, not as a replacement.
TEST(RunWatchTest, StartedWithoutABoard_PausedUntilOneComes_WhichIsItsBoard) {
  RunWatch watch;
  watch.start(std::nullopt, 5);
  EXPECT_TRUE(watch.paused());
  watch.connection(kBoardA, 5);
  EXPECT_FALSE(watch.paused());
  watch.connection(std::nullopt, 6);
  // The same board as the one adopted in step 5, so this is an ordinary pause and not a change of
  // board.
  watch.connection(kBoardA, 6);
  EXPECT_FALSE(watch.other_board());
  // The wait at the start counts as a pause too, with the board's absence as its cause.
  EXPECT_EQ(watch.pauses(),
            (std::vector<RunPause>{{5, LinkLoss::BoardGone}, {6, LinkLoss::BoardGone}}));

  watch.end();
  // After the end a loss of the board concerns no run, so the watch must not enter a pause that
  // nothing would close.
  watch.connection(std::nullopt, 6);
  EXPECT_FALSE(watch.paused()) << "no run, nothing to pause";
}

TEST(RunWatchTest, Verdict_RejectOnAnyFailure_GoodOnlyWhenEveryStepWasJudged) {
  RunWatch watch;
  watch.start(kBoardA, 1);
  // Stops one short of the plan's 23 steps: 22 good verdicts are still Unfinished, not Good.
  for (int step = 1; step <= 22; ++step)
    watch.verdict(step, true);
  EXPECT_EQ(watch.result(), RunVerdict::Unfinished);
  watch.verdict(23, true);
  EXPECT_EQ(watch.result(), RunVerdict::Good);
  watch.verdict(5, false);  // a looped run: a later pass fails
  // A later good verdict on the same step does not take the failure back. The run stays a reject,
  // and step 5 stays in the list of failed steps.
  watch.verdict(5, true);
  EXPECT_EQ(watch.result(), RunVerdict::Reject);
  EXPECT_EQ(watch.failed_steps(), (std::set<int>{5}));

  // The watch is reused for the next run, so a start must clear the verdicts; a failure carried
  // over would reject a good board.
  watch.start(kBoardA, 1);
  EXPECT_EQ(watch.judged_steps(), 0) << "a start forgets the last run";
  EXPECT_TRUE(watch.failed_steps().empty());
}

// Two neighbours stay separate, since "1, 2" is no longer than a range. In the longest mixed case
// 1 to 4 become "1–4", 9 stands alone, and 11 to 13 become "11–13". An empty set gives an empty
// text.
TEST(StepListTextTest, RunsOfThreeOrMoreAsRanges) {
  const std::pair<std::set<int>, const char*> cases[] = {
      {{}, ""},
      {{9}, "9"},
      {{9, 13}, "9, 13"},
      {{1, 2}, "1, 2"},
      {{1, 2, 3, 4, 9, 11, 12, 13}, "1–4, 9, 11–13"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, "1–23"},
  };
  for (const auto& [steps, text] : cases)
    EXPECT_EQ(StepListText(steps), text);
}

TEST(SilenceWatchTest, SilentFromTheThirdEmptyExchangeUntilAnAnswer) {
  SilenceWatch watch;
  // Counts from 1, so it makes one empty exchange fewer than kSilentAfter; through all of these
  // the board must not yet be called silent.
  for (int i = 1; i < SilenceWatch::kSilentAfter; ++i) {
    watch.exchange(false);
    EXPECT_FALSE(watch.silent()) << i;
  }
  watch.exchange(true);  // an answer starts the count again
  for (int i = 0; i < SilenceWatch::kSilentAfter; ++i)
    watch.exchange(false);
  EXPECT_TRUE(watch.silent());
  // Silence has to last however long the board says nothing, without the state turning back as the
  // count goes on.
  for (int i = 0; i < 1000; ++i)
    watch.exchange(false);
  EXPECT_TRUE(watch.silent());
  // One answer is enough to end the silence, although it takes kSilentAfter empty exchanges to
  // begin it.
  watch.exchange(true);
  EXPECT_FALSE(watch.silent());
  for (int i = 0; i < SilenceWatch::kSilentAfter; ++i)
    watch.exchange(false);
  // A reset ends the silence without an answer, as is needed when the count so far no longer
  // applies.
  watch.reset();
  EXPECT_FALSE(watch.silent());
}

// The USB serial number of the board being flashed, and of another one.
const std::string kFlashed = "EMU1000";
// Differs from kFlashed in its last digit, so a board is told from the flashed one only when the
// whole serial is compared.
const std::string kOther = "EMU1001";

struct UploadCase {
  const char* name;
  // The calls reach the outcome in the order in which the window would report them, and several
  // cases differ in that order alone.
  std::function<void(UploadOutcome&)> events;  // after started()
  UploadOutcome::Stage stage;
  const char* text;
};

class UploadOutcomeTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadOutcomeTest, StagesAndTexts) {
  // The outcome is given the version it has to find afterwards, and started() gives it the serial
  // of the board to find it on. Reports about any other serial must not complete the upload.
  UploadOutcome outcome("1.0.9");
  outcome.started(kFlashed);
  GetParam().events(outcome);
  EXPECT_EQ(outcome.stage(), GetParam().stage);
  EXPECT_EQ(outcome.text(), GetParam().text);
}

using Stage = UploadOutcome::Stage;

// An upload is proved by the board's return with the right version, not by the transfer: after
// finished(true, 100) the board has to leave or come up in its application, and its version has to
// be read. A refused transfer fails at once and names the percentage reached, 37 in the second
// case.
INSTANTIATE_TEST_SUITE_P(
    Uploads, UploadOutcomeTest,
    ::testing::Values(
        UploadCase{"Sending", [](UploadOutcome&) {}, Stage::Sending,
                   "идёт запись прошивки: не отключайте плату"},
        UploadCase{"Refused", [](UploadOutcome& o) { o.finished(false, 37); }, Stage::Failed,
                   "запись не удалась на 37 %: плата не приняла данные"},
        UploadCase{"SentBootloaderFoundAgain",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     // The first flag stands for a running application, the second for the
                     // bootloader, and both false for no board. The bootloader seen before the
                     // board has left is the old session still there, so it is not a failure.
                     o.connection(false, true, kFlashed);  // not yet the restart
                     o.version_read(0x00010009);           // not its version: no application yet
                   },
                   Stage::AwaitingRestart, "образ передан, плата перезапускается…"},
        UploadCase{"Written",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     // The board leaving is the sign of its restart; from here the outcome waits
                     // for its return.
                     o.connection(false, false, kFlashed);
                     o.connection(true, false, kFlashed);
                     // Only the lower three bytes are compared: 0xFF010009 gives 1, 0 and 9, which
                     // is 1.0.9.
                     o.version_read(0xFF010009);  // byte 3 is not part of the version
                   },
                   Stage::Written, "записана версия 1.0.9"},
        UploadCase{"BackInTheBootloader",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(false, false, kFlashed);
                     // The same report as in SentBootloaderFoundAgain, but after the board had
                     // left. It has now restarted and come back without an application, so the
                     // upload failed.
                     o.connection(false, true, kFlashed);
                   },
                   Stage::Failed, "запись не удалась: плата осталась в загрузчике"},
        UploadCase{"BackWithTheOldVersion",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(false, false, kFlashed);
                     o.connection(true, false, kFlashed);
                     // 0x00010007 is 1.0.7, not the expected 1.0.9: the board runs, but with other
                     // firmware than was sent.
                     o.version_read(0x00010007);
                   },
                   Stage::Failed, "запись не удалась: плата вернулась с версией 1.0.7, а не 1.0.9"},
        UploadCase{"WrittenBoardGone",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(false, false, kFlashed);
                     o.connection(true, false, kFlashed);
                     o.version_read(0x00010009);
                     // The success message speaks of the board that is connected, so it goes when
                     // that board is pulled.
                     o.connection(false, false, kFlashed);
                   },
                   Stage::None, ""},
        UploadCase{"AnotherBoardWithTheVersionDoesNotCount",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(false, false, kFlashed);
                     o.connection(true, false, kOther);
                     // The right version, but read from a board with another serial. Taking it
                     // would confirm an upload that nobody has checked, so the wait goes on.
                     o.version_read(0x00010009);
                   },
                   Stage::AwaitingReturn, "образ передан, плата перезапускается…"},
        UploadCase{"AnotherBoardInItsBootloaderDoesNotFail",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(false, false, kFlashed);
                     // A bootloader on another board says nothing about the flashed one, so this
                     // must not be reported as a failed upload.
                     o.connection(false, true, kOther);
                   },
                   Stage::AwaitingReturn, "образ передан, плата перезапускается…"},
        UploadCase{"WrittenThenAnotherBoard",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     // No report of the board leaving comes first: its application appearing is
                     // enough to show that it restarted, and the version then counts.
                     o.connection(true, false, kFlashed);
                     o.version_read(0x00010009);
                     // A different board in its place clears the message just as a removal does,
                     // or the new board would seem to have been written.
                     o.connection(true, false, kOther);
                   },
                   Stage::None, ""},
        UploadCase{"NeverRestarted",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     // The board was never seen to leave, so the text says that it did not
                     // restart; the next case, where it left, says that it did not return.
                     o.time_out();
                   },
                   Stage::TimedOut, "плата не перезапустилась после записи: версия не проверена"},
        UploadCase{"NeverCameBack",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(false, false, kFlashed);
                     o.time_out();
                   },
                   Stage::TimedOut, "плата не вернулась после перезапуска: версия не проверена"},
        UploadCase{"TimeOutAfterTheEndChangesNothing",
                   [](UploadOutcome& o) {
                     o.finished(true, 100);
                     o.connection(true, false, kFlashed);
                     o.version_read(0x00010009);
                     // A timer that fires late must not turn a confirmed upload into a timed out
                     // one.
                     o.time_out();
                   },
                   Stage::Written, "записана версия 1.0.9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
