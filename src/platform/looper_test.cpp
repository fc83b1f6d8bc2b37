// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/looper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/kernel.h"

namespace {

// Runs loopers on real threads and checks delivery order, locking, targeting and shutdown. A
// receiver records what it was given and then releases a semaphore, so a test acquires that
// semaphore once for each message it expects before reading the records. Loopers are created with
// new because Quit deletes them, and once one is running the test takes its lock before calling
// Quit. The semaphore goes last, since receivers still use it until their looper has ended.
constexpr bigtime_t kWait = 5000000;  // generous: a stuck looper fails, a slow one does not

// Records what codes and signals a semaphore per message.
class RecordingLooper : public BLooper {
 public:
  RecordingLooper(sem_id got, std::atomic<bool>* destroyed = nullptr)
      : BLooper("recorder"), fGot(got), fDestroyed(destroyed) {}
  ~RecordingLooper() override {
    // The flag outlives the looper and is atomic because a looper ended by a message is not
    // deleted by the test's own thread.
    if (fDestroyed) *fDestroyed = true;
  }
  void MessageReceived(BMessage* message) override {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fWhats.push_back(message->what);
      // A message posted as a bare code has no "v", so it is recorded as -1.
      fValues.push_back(message->GetInt32("v", -1));
      // These two flags stay true once set: they show that at least one message met the condition,
      // not that each did.
      fSawCurrent = fSawCurrent || CurrentMessage() == message;
      fLockedInHandler = fLockedInHandler || IsLocked();
    }
    // Released after the records are written and the mutex is free, so a woken test finds the
    // message in both lists.
    release_sem(fGot);
  }
  std::vector<uint32> Whats() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fWhats;
  }
  std::vector<int32> Values() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fValues;
  }
  bool fSawCurrent = false;
  bool fLockedInHandler = false;

 private:
  sem_id fGot;
  std::atomic<bool>* fDestroyed;
  std::mutex fMutex;
  std::vector<uint32> fWhats;
  std::vector<int32> fValues;
};

class Handler : public BHandler {
 public:
  explicit Handler(sem_id got) : BHandler("handler"), fGot(got) {}
  void MessageReceived(BMessage* message) override {
    // Stored before the release, so the waiting test reads the new code and not the previous one.
    fWhat = message->what;
    release_sem(fGot);
  }
  std::atomic<uint32> fWhat{0};

 private:
  sem_id fGot;
};

TEST(Looper, DeliversCopiesInOrderOnItsThread) {
  sem_id got = create_sem(0, "got");
  std::atomic<bool> destroyed{false};
  auto* looper = new RecordingLooper(got, &destroyed);
  EXPECT_EQ(looper->PostMessage(uint32(1)), B_OK);  // queued before Run
  EXPECT_GT(looper->Run(), 0);
  BMessage m(6);
  m.AddInt32("v", 10);
  EXPECT_EQ(looper->PostMessage(&m), B_OK);
  m.ReplaceInt32("v", 20);  // the looper has its own copy
  EXPECT_EQ(looper->PostMessage(&m), B_OK);
  // One wait for each of the three posts; reading the lists earlier would race with delivery.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(acquire_sem_etc(got, 1, B_RELATIVE_TIMEOUT, kWait), B_OK);
  EXPECT_EQ(looper->Whats(), (std::vector<uint32>{1, 6, 6}));
  // The bare code gives -1, and the second post keeps 10 although m was changed to 20 right after
  // it.
  EXPECT_EQ(looper->Values(), (std::vector<int32>{-1, 10, 20}));
  EXPECT_TRUE(looper->fSawCurrent);
  EXPECT_TRUE(looper->fLockedInHandler);
  // The test thread is not the message thread, so it sees no current message.
  EXPECT_EQ(looper->CurrentMessage(), nullptr);

  ASSERT_TRUE(looper->Lock());
  EXPECT_TRUE(looper->IsLocked());
  ASSERT_TRUE(looper->Lock());  // recursive
  // Undoes only the inner of two locks, so the test still holds the one that Quit requires.
  looper->Unlock();
  looper->Quit();
  EXPECT_TRUE(destroyed);
  delete_sem(got);
}

TEST(Looper, QuitRequestedMessageEndsAndDeletesTheLooper) {
  sem_id got = create_sem(0, "got");
  std::atomic<bool> destroyed{false};
  auto* looper = new RecordingLooper(got, &destroyed);
  looper->Run();
  BMessenger messenger(looper);
  EXPECT_TRUE(messenger.IsValid());
  EXPECT_EQ(messenger.SendMessage(uint32(6)), B_OK);
  ASSERT_EQ(acquire_sem_etc(got, 1, B_RELATIVE_TIMEOUT, kWait), B_OK);
  EXPECT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
  // Quitting by message is asynchronous, so this polls up to 5000 times with 1000 microseconds
  // between looks, about five seconds.
  for (int i = 0; i < 5000 && !destroyed; ++i) snooze(1000);
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(messenger.IsValid());
  EXPECT_EQ(messenger.SendMessage(uint32(6)), B_BAD_PORT_ID);
  delete_sem(got);
}

TEST(Looper, HandlersAndInvokers) {
  sem_id got = create_sem(0, "got");
  auto* looper = new RecordingLooper(got);
  Handler handler(got);
  Handler stranger(got);
  looper->AddHandler(&handler);
  EXPECT_EQ(handler.Looper(), looper);
  looper->Run();
  EXPECT_EQ(looper->PostMessage(uint32(9), &handler), B_OK);
  ASSERT_EQ(acquire_sem_etc(got, 1, B_RELATIVE_TIMEOUT, kWait), B_OK);
  EXPECT_EQ(handler.fWhat.load(), 9u);
  EXPECT_EQ(looper->PostMessage(uint32(9), &stranger), B_BAD_HANDLER);

  BInvoker invoker(new BMessage(4), &handler);
  EXPECT_EQ(invoker.Invoke(), B_OK);
  ASSERT_EQ(acquire_sem_etc(got, 1, B_RELATIVE_TIMEOUT, kWait), B_OK);
  EXPECT_EQ(handler.fWhat.load(), 4u);
  // The handler lives on this stack frame, so it is detached before the looper goes away.
  EXPECT_TRUE(looper->RemoveHandler(&handler));
  EXPECT_EQ(handler.Looper(), nullptr);
  looper->Lock();
  looper->Quit();
  delete_sem(got);
}

// How a service job reports back: a spawned thread posts "done" (6).
status_t ServiceThread(void* data) { return static_cast<BLooper*>(data)->PostMessage(uint32(6)); }

TEST(Looper, ServiceThreadPostsDone) {
  sem_id got = create_sem(0, "got");
  auto* window = new RecordingLooper(got);
  window->Run();
  thread_id thread = spawn_thread(ServiceThread, "testPageThread", B_NORMAL_PRIORITY, window);
  ASSERT_GT(thread, 0);
  resume_thread(thread);
  ASSERT_EQ(acquire_sem_etc(got, 1, B_RELATIVE_TIMEOUT, kWait), B_OK);
  status_t posted = B_ERROR;
  // Collects the thread's return value, which is the status PostMessage gave it.
  wait_for_thread(thread, &posted);
  EXPECT_EQ(posted, B_OK);
  EXPECT_EQ(window->Whats(), std::vector<uint32>{6});
  window->Lock();
  window->Quit();
  delete_sem(got);
}

TEST(Looper, QuitWithoutRunJustDeletes) {
  std::atomic<bool> destroyed{false};
  sem_id got = create_sem(0, "got");
  auto* looper = new RecordingLooper(got, &destroyed);
  looper->PostMessage(uint32(1));
  // No thread was started, so Quit is called without the lock and the queued message is dropped
  // unhandled.
  looper->Quit();
  EXPECT_TRUE(destroyed);
  delete_sem(got);
}

}  // namespace
