// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Exercises semaphores, threads and the clock through real use across threads. Producers and a
// consumer must balance to zero, polls and timeouts must return their own codes, and deletion must
// wake a blocked waiter. The thread test uses a semaphore as the signal that the spawned body has
// run. Checks on elapsed time set only lower bounds, since a loaded machine can wake a thread
// late.
TEST(Semaphore, CountsAcrossThreads) {
  sem_id sem = create_sem(0, "items");
  ASSERT_GT(sem, 0);
  constexpr int kProducers = 4;
  constexpr int kItems = 500;
  std::vector<std::thread> producers;
  producers.reserve(kProducers);
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([sem] {
      for (int i = 0; i < kItems; ++i) EXPECT_EQ(release_sem(sem), B_OK);
    });
  int taken = 0;
  for (int i = 0; i < kProducers * kItems; ++i)
    if (acquire_sem(sem) == B_OK) ++taken;
  for (auto& t : producers) t.join();
  EXPECT_EQ(taken, kProducers * kItems);
  int32 count = -1;
  EXPECT_EQ(get_sem_count(sem, &count), B_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(delete_sem(sem), B_OK);
}

TEST(Semaphore, TimeoutsPollsAndBadIds) {
  EXPECT_EQ(create_sem(-1, "bad"), B_BAD_VALUE);
  sem_id sem = create_sem(2, "two");
  ASSERT_GT(sem, 0);
  // Takes both units in one call, leaving 0 for the poll and the timeouts below.
  EXPECT_EQ(acquire_sem_etc(sem, 2, 0, 0), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
  bigtime_t start = system_time();
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 20000), B_TIMED_OUT);
  EXPECT_GE(system_time() - start, 20000);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, system_time() + 1000), B_TIMED_OUT);
  // A release may lift the count above its starting 2: 0 + 3 = 3, all taken by the next line.
  EXPECT_EQ(release_sem_etc(sem, 3, 0), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 3, B_RELATIVE_TIMEOUT, 0), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 0, 0, 0), B_BAD_VALUE);
  EXPECT_EQ(delete_sem(sem), B_OK);
  EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
  EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
  EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
  int32 count;
  EXPECT_EQ(get_sem_count(sem, &count), B_BAD_SEM_ID);
}

TEST(Semaphore, DeleteWakesWaitersAndCountShowsThem) {
  sem_id sem = create_sem(0, "gate");
  std::atomic<status_t> result{B_OK};
  std::thread waiter([&] { result = acquire_sem(sem); });
  int32 count = 0;
  // Waits about 5 seconds at least (5000 tries of 1000 microseconds) before giving up on a count
  // of -1, which means one blocked thread. Deleting earlier could test an acquire on a dead id
  // instead of the wake-up.
  for (int i = 0; i < 5000 && count != -1; ++i) {
    get_sem_count(sem, &count);
    if (count != -1) snooze(1000);
  }
  EXPECT_EQ(count, -1);
  EXPECT_EQ(delete_sem(sem), B_OK);
  waiter.join();
  EXPECT_EQ(result.load(), B_BAD_SEM_ID);
}

status_t ThreadBody(void* data) {
  release_sem(*static_cast<sem_id*>(data));
  return 77;
}

TEST(Thread, StartsSuspendedAndReturnsItsValue) {
  sem_id ran = create_sem(0, "ran");
  thread_id thread = spawn_thread(ThreadBody, "worker", B_NORMAL_PRIORITY, &ran);
  ASSERT_GT(thread, 0);
  // The semaphore is still at 0 after 30 ms, which shows that the body does not run before
  // resume_thread.
  EXPECT_EQ(acquire_sem_etc(ran, 1, B_RELATIVE_TIMEOUT, 30000), B_TIMED_OUT);
  EXPECT_EQ(resume_thread(thread), B_OK);
  EXPECT_EQ(acquire_sem(ran), B_OK);
  status_t exit = 0;
  EXPECT_EQ(wait_for_thread(thread, &exit), B_OK);
  EXPECT_EQ(exit, 77);
  // The first wait used up the id, so it no longer names a thread.
  EXPECT_EQ(wait_for_thread(thread, &exit), B_BAD_THREAD_ID);
  EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
  EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
  EXPECT_GT(find_thread(nullptr), 0);
  EXPECT_EQ(find_thread(nullptr), find_thread(nullptr));
  delete_sem(ran);
}

TEST(Clock, SnoozeWaitsAndTimeRuns) {
  bigtime_t start = system_time();
  EXPECT_EQ(snooze(5000), B_OK);
  EXPECT_GE(system_time() - start, 5000);
}

}  // namespace
