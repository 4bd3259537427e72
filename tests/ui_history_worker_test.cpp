// The window's history thread: records written in the order given, each job's result handed to
// its callback on that thread, and the jobs still queued when it is told to end all run.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"
#include "history/history_worker.h"
#include "tests/support/history_places.h"

namespace {

SelfTestRun RunOf(const std::string& dut_id) {
  SelfTestRun run;
  run.board_path = "sim:/board0";
  run.dut_id = dut_id;
  return run;
}

class HistoryWorkerTest : public ::testing::Test {
 protected:
  std::unique_ptr<HistoryWorker> make_worker() {
    return std::make_unique<HistoryWorker>(true, store, folder.path() + "/spool");
  }
  // The dut ids of the runs kept, in the order the store numbered them.
  std::vector<std::string> kept_ids() {
    auto opened = OpenHistoryStore(store);
    EXPECT_TRUE(opened) << opened.error().message;
    auto runs = opened.value()->query_runs({});
    EXPECT_TRUE(runs);
    std::vector<std::string> ids;
    for (auto it = runs.value().rbegin(); it != runs.value().rend(); ++it)
      ids.push_back(it->dut_id.value_or(""));
    return ids;
  }

  TempFolder folder;
  const std::string store = folder.path() + "/history.sqlite";
};

TEST_F(HistoryWorkerTest, Records_KeptInTheOrderGiven_EachOutcomeToItsCallbackOnTheThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::string> outcomes;
  bool off_the_caller = true;
  {
    const auto worker = make_worker();
    for (const char* id : {"U1", "U2", "U3", "U4"}) {
      worker->record(RunOf(id), [&, id](const RecordOutcome& outcome) {
        const std::lock_guard lock(mutex);
        off_the_caller = off_the_caller && std::this_thread::get_id() != caller;
        outcomes.push_back(std::string(id) + (outcome.fate == RecordFate::Kept ? " kept" : " not"));
      });
    }
  }
  EXPECT_TRUE(off_the_caller);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"U1 kept", "U2 kept", "U3 kept", "U4 kept"}));
  EXPECT_EQ(kept_ids(), (std::vector<std::string>{"U1", "U2", "U3", "U4"}));
}

TEST_F(HistoryWorkerTest, Query_AnswersWithTheRunsAndWhere_OrWhyNot) {
  const auto worker = make_worker();
  worker->record(RunOf("U1"), [](const RecordOutcome&) {});
  // The answer's promise is the job's as much as the test's: the worker may still be inside
  // set_value when the test has its answer and goes on.
  const auto found = std::make_shared<std::promise<RunsAnswer>>();
  worker->query_runs({}, [found](const RunsAnswer& answer) { found->set_value(answer); });
  const RunsAnswer answer = found->get_future().get();
  ASSERT_TRUE(answer) << answer.error().message;
  const FoundRuns& runs = answer.value();
  ASSERT_EQ(runs.runs.size(), 1u);
  EXPECT_EQ(runs.runs[0].dut_id, "U1");
  EXPECT_NE(runs.location.find("history.sqlite"), std::string::npos) << runs.location;

  HistoryWorker nowhere(true, UnmakeableFolder(folder) + "/history.sqlite",
                        folder.path() + "/spool");
  const auto refused = std::make_shared<std::promise<RunsAnswer>>();
  nowhere.query_runs({}, [refused](const RunsAnswer& answer) { refused->set_value(answer); });
  const RunsAnswer why = refused->get_future().get();
  ASSERT_FALSE(why);
  EXPECT_NE(why.error().message, "");
}

// The worker is told to end while a job holds it and more wait behind: they all run first.
TEST_F(HistoryWorkerTest, Ending_RunsTheJobsStillQueued) {
  auto worker = make_worker();
  std::promise<void> let_go;
  std::shared_future<void> held = let_go.get_future().share();
  worker->post([held](HistoryWriter&) { held.wait(); });
  std::atomic<int> done{0};
  for (const char* id : {"U1", "U2", "U3"})
    worker->record(RunOf(id), [&done](const RecordOutcome&) { ++done; });

  std::atomic<bool> ending{false};
  std::thread closer([&] {
    ending = true;
    worker.reset();
  });
  while (!ending)
    std::this_thread::yield();
  let_go.set_value();
  closer.join();
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(kept_ids(), (std::vector<std::string>{"U1", "U2", "U3"}));
}

}  // namespace
