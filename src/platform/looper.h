// SPDX-License-Identifier: GPL-2.0-or-later
// BHandler / BLooper: a thread that takes posted messages from a queue and
// hands them to MessageReceived; BMessenger and BInvoker address a looper
// safely from other threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message.h"
#include "platform/support_defs.h"

class BLooper;

class BHandler {
 public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();
  BHandler(const BHandler&) = delete;
  BHandler& operator=(const BHandler&) = delete;

  virtual void MessageReceived(BMessage* message);
  BLooper* Looper() const { return fLooper; }
  const char* Name() const { return fName.c_str(); }
  void SetName(const char* name);

 private:
  friend class BLooper;
  std::string fName;
  BLooper* fLooper = nullptr;
};

class BLooper : public BHandler {
 public:
  explicit BLooper(const char* name = nullptr, int32 priority = 10, int32 portCapacity = 100);
  // Delete a looper only if it never ran; a running one ends with Quit().
  ~BLooper() override;

  // Starts the message thread; returns its id.
  virtual thread_id Run();
  // Ends the thread after the message being handled and deletes the looper.
  // From another thread the caller must hold the lock (as on the platform);
  // the lock is given up while the thread ends.
  virtual void Quit();
  // B_QUIT_REQUESTED asks this; true lets the looper quit.
  virtual bool QuitRequested();

  // Queues a copy of the message for the handler (null: the looper
  // itself). B_BAD_HANDLER if the handler is not this looper's,
  // B_BAD_PORT_ID once Quit has begun.
  status_t PostMessage(BMessage* message, BHandler* handler = nullptr, BHandler* replyTo = nullptr);
  status_t PostMessage(uint32 command, BHandler* handler = nullptr, BHandler* replyTo = nullptr);
  virtual void DispatchMessage(BMessage* message, BHandler* handler);
  // The message being handled, on the looper thread; null elsewhere.
  BMessage* CurrentMessage() const;

  // Recursive, owned by the locking thread; the message thread holds it
  // while it handles each message.
  bool Lock();
  void Unlock();
  bool IsLocked() const;  // by the calling thread
  thread_id Thread() const;
  int32 CountQueuedMessages() const;

  void AddHandler(BHandler* handler);
  bool RemoveHandler(BHandler* handler);

 private:
  friend class BMessenger;
  struct Queued {
    BMessage* message;
    BHandler* handler;
  };
  void Loop();
  bool HasHandler(const BHandler* handler) const;
  void LockInternal();

  // The looper lock.
  mutable std::mutex fLockMutex;
  std::condition_variable fLockFree;
  std::thread::id fOwner;
  int32 fLockCount = 0;

  // The queue.
  mutable std::mutex fQueueMutex;
  std::condition_variable fQueueReady;
  std::deque<Queued> fQueue;
  bool fQuitting = false;
  bool fRunning = false;

  std::thread fThread;
  std::thread::id fThreadId;
  thread_id fThreadToken = -1;
  BMessage* fCurrent = nullptr;
  std::vector<BHandler*> fHandlers;
  int32 fToken;
};

// Addresses a looper by token, so sending to a looper that has gone away
// fails (B_BAD_PORT_ID) instead of touching freed memory.
class BMessenger {
 public:
  BMessenger();
  BMessenger(const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);
  bool IsValid() const;
  status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr) const;
  status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;

 private:
  int32 fToken = -1;
  const BHandler* fHandler = nullptr;
};

// A message plus its target; Invoke posts a copy.
class BInvoker {
 public:
  BInvoker();
  BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
  virtual ~BInvoker();
  BInvoker(const BInvoker&) = delete;
  BInvoker& operator=(const BInvoker&) = delete;

  status_t SetMessage(BMessage* message);  // takes ownership
  BMessage* Message() const { return fMessage; }
  status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
  virtual status_t Invoke(BMessage* message = nullptr);

 private:
  BMessage* fMessage = nullptr;
  BMessenger fMessenger;
};
