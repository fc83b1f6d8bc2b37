// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/looper.h"

#include <algorithm>
#include <future>
#include <map>

#include "platform/kernel.h"

namespace {

// Live loopers by token; BMessenger posts under this lock, so a looper
// cannot be destroyed halfway through a send.
struct LooperRegistry {
  std::mutex mutex;
  std::map<int32, BLooper*> loopers;
  // Tokens count up and are not handed out again, so a messenger of a dead looper cannot reach a
  // newer one.
  int32 next = 1;
};

LooperRegistry& Registry() {
  // Never deleted, so loopers destroyed during program exit still find a live mutex and map.
  static LooperRegistry* registry = new LooperRegistry;
  return *registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// BHandler

BHandler::BHandler(const char* name) : fName(name ? name : "") {}
BHandler::~BHandler() = default;
void BHandler::MessageReceived(BMessage*) {}
void BHandler::SetName(const char* name) { fName = name ? name : ""; }

// ---------------------------------------------------------------------------
// BLooper

BLooper::BLooper(const char* name, int32, int32) : BHandler(name) {
  fLooper = this;
  LooperRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  fToken = r.next++;
  r.loopers.emplace(fToken, this);
}

// Leaves the registry first so that messengers stop finding it, then stops the thread, and only
// then frees the messages the loop never took. Handlers are detached, not deleted.
BLooper::~BLooper() {
  {
    LooperRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.loopers.erase(fToken);
  }
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    fQuitting = true;
    fQueueReady.notify_all();
  }
  if (fThread.joinable()) {
    if (std::this_thread::get_id() == fThreadId) fThread.detach();
    else fThread.join();
  }
  for (auto& q : fQueue) delete q.message;
  fQueue.clear();
  for (BHandler* h : fHandlers) h->fLooper = nullptr;
}

// Starts the thread once; a second call returns the same id. The queue mutex is held until
// fRunning is set, and Loop needs that mutex first, so no message is dispatched before the
// thread's ids are stored.
thread_id BLooper::Run() {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  if (fRunning) return fThreadToken;
  std::promise<thread_id> started;
  std::future<thread_id> token = started.get_future();
  fThread = std::thread([this, &started] {
    started.set_value(find_thread(nullptr));
    Loop();
  });
  fThreadId = fThread.get_id();
  fThreadToken = token.get();
  fRunning = true;
  return fThreadToken;
}

void BLooper::Loop() {
  for (;;) {
    Queued next{nullptr, nullptr};
    {
      std::unique_lock<std::mutex> lock(fQueueMutex);
      fQueueReady.wait(lock, [&] { return fQuitting || !fQueue.empty(); });
      // Quitting is tested before the queue is read, so messages still waiting are not dispatched;
      // the destructor deletes them.
      if (fQuitting) break;
      next = fQueue.front();
      fQueue.pop_front();
    }
    LockInternal();
    // Another thread may have called Quit while this one waited for the looper lock.
    bool quitting;
    {
      std::lock_guard<std::mutex> guard(fQueueMutex);
      quitting = fQuitting;
    }
    // The handler may have been removed since the post; only its address is compared, so a stale
    // pointer is not followed.
    if (!quitting && (next.handler == this || HasHandler(next.handler))) {
      fCurrent = next.message;
      DispatchMessage(next.message, next.handler);
      fCurrent = nullptr;
    }
    delete next.message;
    // Read before Unlock: after a Quit from this thread, the deleting thread waits for that lock,
    // and no member may be touched once it is free.
    bool selfQuit;
    {
      std::lock_guard<std::mutex> guard(fQueueMutex);
      selfQuit = fQuitting;
    }
    Unlock();
    if (selfQuit) break;
  }
}

// Ends the looper and deletes it, so it must have been made with new, and callers must not use it
// afterwards. On the looper's own thread the deletion is handed over; elsewhere the call waits for
// the message in hand to finish.
void BLooper::Quit() {
  bool onLooperThread;
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    fQuitting = true;
    fQueueReady.notify_all();
    onLooperThread = fRunning && std::this_thread::get_id() == fThreadId;
  }
  if (onLooperThread) {
    // The loop ends after this message; the thread cannot join itself.
    fThread.detach();
    {
      LooperRegistry& r = Registry();
      std::lock_guard<std::mutex> guard(r.mutex);
      r.loopers.erase(fToken);
    }
    // Deleting now would pull the object from under the running handler;
    // hand the deletion to a thread that waits for the lock to be free.
    std::thread([this] {
      LockInternal();
      fLockCount = 0;
      fOwner = std::thread::id();
      // fThread was detached above, so the destructor has nothing to join, and its own erase of
      // the token finds no entry and does nothing.
      delete this;
    }).detach();
    return;
  }
  // Give up the caller's hold on the lock so the loop can finish.
  {
    std::lock_guard<std::mutex> guard(fLockMutex);
    if (fOwner == std::this_thread::get_id()) {
      // Drops nested holds all at once; with one left, the join below could wait forever for a
      // loop that needs this lock.
      fLockCount = 0;
      fOwner = std::thread::id();
      fLockFree.notify_all();
    }
  }
  if (fThread.joinable()) fThread.join();
  delete this;
}

bool BLooper::QuitRequested() { return true; }

// Queues a copy, so the caller keeps its message. A null handler means the looper itself.
status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*) {
  if (!message) return B_BAD_VALUE;
  if (!handler) handler = this;
  // HasHandler takes the queue mutex, which is not recursive, so this check must come before the
  // guard below.
  if (handler != this && !HasHandler(handler)) return B_BAD_HANDLER;
  auto* copy = new BMessage(*message);
  std::lock_guard<std::mutex> guard(fQueueMutex);
  if (fQuitting) {
    delete copy;
    return B_BAD_PORT_ID;
  }
  fQueue.push_back({copy, handler});
  fQueueReady.notify_one();
  return B_OK;
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo) {
  BMessage message(command);
  return PostMessage(&message, handler, replyTo);
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
  // A quit request is special only when addressed to the looper itself. After Quit on this thread
  // the object lives on until Loop releases the lock.
  if (message->what == B_QUIT_REQUESTED && handler == this) {
    if (QuitRequested()) Quit();
    return;
  }
  handler->MessageReceived(message);
}

BMessage* BLooper::CurrentMessage() const { return std::this_thread::get_id() == fThreadId ? fCurrent : nullptr; }

// Lets the owner lock again by counting: two locks need two Unlock calls before fLockCount is 0
// and a waiter may enter.
void BLooper::LockInternal() {
  std::unique_lock<std::mutex> lock(fLockMutex);
  std::thread::id self = std::this_thread::get_id();
  if (fOwner == self) {
    ++fLockCount;
    return;
  }
  fLockFree.wait(lock, [&] { return fLockCount == 0; });
  fOwner = self;
  fLockCount = 1;
}

bool BLooper::Lock() {
  LockInternal();
  return true;
}

void BLooper::Unlock() {
  std::lock_guard<std::mutex> guard(fLockMutex);
  if (fOwner != std::this_thread::get_id() || fLockCount == 0) return;
  if (--fLockCount == 0) {
    fOwner = std::thread::id();
    fLockFree.notify_all();
  }
}

bool BLooper::IsLocked() const {
  std::lock_guard<std::mutex> guard(fLockMutex);
  return fLockCount > 0 && fOwner == std::this_thread::get_id();
}

thread_id BLooper::Thread() const {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  return fRunning ? fThreadToken : -1;
}

int32 BLooper::CountQueuedMessages() const {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  return int32(fQueue.size());
}

void BLooper::AddHandler(BHandler* handler) {
  if (!handler || handler == this) return;
  std::lock_guard<std::mutex> guard(fQueueMutex);
  if (std::find(fHandlers.begin(), fHandlers.end(), handler) == fHandlers.end()) {
    fHandlers.push_back(handler);
    handler->fLooper = this;
  }
}

// The handler is not deleted; messages still queued for it are dropped when Loop reaches them,
// unless it has been added again.
bool BLooper::RemoveHandler(BHandler* handler) {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
  if (it == fHandlers.end()) return false;
  (*it)->fLooper = nullptr;
  fHandlers.erase(it);
  return true;
}

bool BLooper::HasHandler(const BHandler* handler) const {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  return std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end();
}

// ---------------------------------------------------------------------------
// BMessenger

BMessenger::BMessenger() = default;

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
  status_t st = B_BAD_VALUE;
  if (!looper && handler) looper = handler->Looper();
  if (looper) {
    fToken = looper->fToken;
    // Null stands for the looper itself, which is how PostMessage reads it.
    fHandler = handler && handler != looper ? handler : nullptr;
    st = B_OK;
  }
  if (result) *result = st;
}

bool BMessenger::IsValid() const {
  LooperRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  return r.loopers.count(fToken) != 0;
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo) const {
  if (!message) return B_BAD_VALUE;
  LooperRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  auto it = r.loopers.find(fToken);
  if (it == r.loopers.end()) return B_BAD_PORT_ID;
  // Takes the queue mutex while the registry mutex is held, so code holding the queue mutex must
  // not ask for the registry, or the two could deadlock.
  return it->second->PostMessage(message, const_cast<BHandler*>(fHandler), replyTo);
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const {
  BMessage message(command);
  return SendMessage(&message, replyTo);
}

// ---------------------------------------------------------------------------
// BInvoker

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message), fMessenger(handler, looper) {}

BInvoker::~BInvoker() { delete fMessage; }

status_t BInvoker::SetMessage(BMessage* message) {
  // The invoker owns its message; setting the same one again must not free it.
  if (message != fMessage) delete fMessage;
  fMessage = message;
  return B_OK;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
  status_t st;
  fMessenger = BMessenger(handler, looper, &st);
  return st;
}

status_t BInvoker::Invoke(BMessage* message) {
  // A message passed in replaces the stored one for this call only and stays the caller's.
  // SendMessage queues a copy, so the stored one can be sent again.
  BMessage* m = message ? message : fMessage;
  if (!m) return B_BAD_VALUE;
  return fMessenger.SendMessage(m);
}
