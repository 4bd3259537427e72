// The queue between a thread that hears arrivals and removals and the program that waits on them.
#include "base/event_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A wait that must see an item: it gets it long before this, however busy the machine.
constexpr std::chrono::milliseconds kNoHurry = std::chrono::minutes(10);

TEST(EventQueue, ItemsComeOutOnceInTheOrderPushed_ThenTheWaitComesBackEmpty) {
  struct Case {
    const char* name;
    std::vector<int> pushed;
  };
  const Case cases[] = {
      {"none", {}},
      {"one", {7}},
      {"several, repeats included", {3, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    EventQueue<int> queue;
    for (const int item : c.pushed)
      queue.push(item);
    for (const int item : c.pushed)
      EXPECT_EQ(queue.wait(kNoHurry), item) << c.name;
    EXPECT_EQ(queue.wait(std::chrono::milliseconds(0)), std::nullopt) << c.name;
    EXPECT_EQ(queue.wait(std::chrono::milliseconds(1)), std::nullopt) << c.name;
  }
}

TEST(EventQueue, PushedFromOtherThreadsWhileWaiting_EveryItemArrivesInEachThreadsOrder) {
  constexpr int kThreads = 2;
  constexpr int kPerThread = 1000;
  EventQueue<std::pair<int, int>> queue;  // thread, sequence number
  std::vector<std::jthread> producers;    // joined however the test ends
  for (int thread = 0; thread < kThreads; ++thread) {
    producers.emplace_back([&queue, thread] {
      for (int n = 0; n < kPerThread; ++n)
        queue.push({thread, n});
    });
  }
  std::vector<int> next(kThreads, 0);
  for (int taken = 0; taken < kThreads * kPerThread; ++taken) {
    const auto item = queue.wait(kNoHurry);
    ASSERT_TRUE(item) << "after " << taken;
    const auto [thread, n] = *item;
    ASSERT_EQ(n, next[thread]) << "thread " << thread;
    ++next[thread];
  }
  EXPECT_EQ(queue.wait(std::chrono::milliseconds(0)), std::nullopt);
}

}  // namespace
