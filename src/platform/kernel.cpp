// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/kernel.h"

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Builds counting semaphores, threads and a clock on the C++ standard library and clock_gettime.
// Ids lead through two process-wide tables to shared records. A call finds its record under the
// table's mutex, lets that go and then works under the record's own mutex, so a blocked call does
// not hold up the table. The shared pointers keep a record alive for callers still using it after
// its id is erased. A spawned thread waits on its record until it is resumed, and the record stays
// in the table until wait_for_thread collects the result.
struct Semaphore {
  std::mutex mutex;
  std::condition_variable changed;
  // Stays between 0 and INT32_MAX: acquiring takes only what is there, and releasing refuses a sum
  // above the limit.
  int64 count = 0;
  // Counts blocked calls, not the units they ask for.
  int32 waiters = 0;
  bool deleted = false;
  std::string name;
};

struct SemTable {
  std::mutex mutex;
  std::map<sem_id, std::shared_ptr<Semaphore>> sems;
  sem_id next = 1;
};

SemTable& Sems() {
  static SemTable* table = new SemTable;  // outlives every static user
  return *table;
}

std::shared_ptr<Semaphore> LookupSem(sem_id id) {
  SemTable& t = Sems();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.sems.find(id);
  return it == t.sems.end() ? nullptr : it->second;
}

struct ThreadRecord {
  std::mutex mutex;
  std::condition_variable changed;
  bool resumed = false;
  bool finished = false;
  bool joined = false;
  // Set under the mutex together with finished, so whoever sees finished also sees the final
  // value.
  status_t exitValue = B_OK;
  std::string name;
};

struct ThreadTable {
  std::mutex mutex;
  std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
  thread_id next = 1;
};

ThreadTable& Threads() {
  static ThreadTable* table = new ThreadTable;
  return *table;
}

// -1 until the thread has an id; spawned threads set it themselves, others get one from
// find_thread.
thread_local thread_id tCurrentThread = -1;

}  // namespace

sem_id create_sem(int32 count, const char* name) {
  if (count < 0) return B_BAD_VALUE;
  auto sem = std::make_shared<Semaphore>();
  sem->count = count;
  sem->name = name ? name : "";
  SemTable& t = Sems();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (t.next == INT32_MAX) return B_NO_MEMORY;
  sem_id id = t.next++;
  t.sems.emplace(id, std::move(sem));
  return id;
}

status_t delete_sem(sem_id id) {
  std::shared_ptr<Semaphore> sem;
  {
    SemTable& t = Sems();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.sems.find(id);
    if (it == t.sems.end()) return B_BAD_SEM_ID;
    // The id leaves the table first, so new lookups fail; the flag set below then reaches callers
    // that already hold the record.
    sem = std::move(it->second);
    t.sems.erase(it);
  }
  std::lock_guard<std::mutex> guard(sem->mutex);
  sem->deleted = true;
  sem->changed.notify_all();
  return B_OK;
}

status_t acquire_sem(sem_id id) { return acquire_sem_etc(id, 1, 0, 0); }

status_t acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout) {
  if (count < 1) return B_BAD_VALUE;
  std::shared_ptr<Semaphore> sem = LookupSem(id);
  if (!sem) return B_BAD_SEM_ID;
  std::unique_lock<std::mutex> lock(sem->mutex);
  // Must be called with the lock held. Deletion counts as ready so that waiters wake up and report
  // it.
  auto ready = [&] { return sem->deleted || sem->count >= count; };
  if (!ready()) {
    bool timed = flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT);
    bigtime_t deadline = B_INFINITE_TIMEOUT;
    if (flags & B_ABSOLUTE_TIMEOUT) {
      deadline = timeout;
    } else if (flags & B_RELATIVE_TIMEOUT) {
      // Reached only when the units are not there, so a poll with timeout 0 still succeeds on a
      // full enough semaphore.
      if (timeout <= 0) return B_WOULD_BLOCK;
      bigtime_t now = system_time();
      // Keeps the sum from overflowing: at now = 5000000 a timeout of 20000 gives 5020000, while
      // one too large to add becomes an endless wait.
      deadline = timeout >= B_INFINITE_TIMEOUT - now ? B_INFINITE_TIMEOUT : now + timeout;
    }
    ++sem->waiters;
    if (!timed || deadline == B_INFINITE_TIMEOUT) {
      sem->changed.wait(lock, ready);
    } else {
      while (!ready()) {
        // Worked out anew each round, because a release wakes all waiters and may still leave too
        // few units for this one.
        bigtime_t left = deadline - system_time();
        if (left <= 0) break;
        sem->changed.wait_for(lock, std::chrono::microseconds(left));
      }
    }
    --sem->waiters;
    // Looks once more after the deadline, so units that came in at the last moment are taken.
    if (!ready()) return B_TIMED_OUT;
  }
  if (sem->deleted) return B_BAD_SEM_ID;
  sem->count -= count;
  return B_OK;
}

status_t release_sem(sem_id id) { return release_sem_etc(id, 1, 0); }

status_t release_sem_etc(sem_id id, int32 count, uint32 /*flags*/) {
  if (count < 0) return B_BAD_VALUE;
  std::shared_ptr<Semaphore> sem = LookupSem(id);
  if (!sem) return B_BAD_SEM_ID;
  std::lock_guard<std::mutex> guard(sem->mutex);
  if (sem->deleted) return B_BAD_SEM_ID;
  // Subtracting avoids overflow: with a count of 2147483646, releasing 1 passes and releasing 2 is
  // refused.
  if (sem->count > INT32_MAX - int64(count)) return B_BAD_VALUE;
  sem->count += count;
  // Wakes all, since waiters may want different amounts and a single wake could go to one that
  // still lacks units.
  sem->changed.notify_all();
  return B_OK;
}

status_t get_sem_count(sem_id id, int32* count) {
  if (!count) return B_BAD_VALUE;
  std::shared_ptr<Semaphore> sem = LookupSem(id);
  if (!sem) return B_BAD_SEM_ID;
  std::lock_guard<std::mutex> guard(sem->mutex);
  *count = sem->count > 0 ? int32(sem->count) : -sem->waiters;
  return B_OK;
}

thread_id spawn_thread(thread_func func, const char* name, int32 /*priority*/, void* data) {
  if (!func) return B_BAD_VALUE;
  auto record = std::make_shared<ThreadRecord>();
  record->name = name ? name : "";
  thread_id id;
  {
    ThreadTable& t = Threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (t.next == INT32_MAX) return B_NO_MEMORY;
    id = t.next++;
    t.threads.emplace(id, record);
  }
  try {
    // The closure shares ownership of the record. The thread is detached, so its end is signalled
    // through the record and not by a join.
    std::thread([record, func, data, id] {
      tCurrentThread = id;
      {
        std::unique_lock<std::mutex> lock(record->mutex);
        // The flag keeps a resume that comes before this wait from being lost.
        record->changed.wait(lock, [&] { return record->resumed; });
      }
      status_t result = func(data);
      std::lock_guard<std::mutex> guard(record->mutex);
      record->exitValue = result;
      record->finished = true;
      record->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    ThreadTable& t = Threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    // No thread was started, so its record is withdrawn; the id number is not used again.
    t.threads.erase(id);
    return B_NO_MEMORY;
  }
  return id;
}

static std::shared_ptr<ThreadRecord> LookupThread(thread_id id) {
  ThreadTable& t = Threads();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.threads.find(id);
  return it == t.threads.end() ? nullptr : it->second;
}

status_t resume_thread(thread_id id) {
  std::shared_ptr<ThreadRecord> record = LookupThread(id);
  if (!record) return B_BAD_THREAD_ID;
  std::lock_guard<std::mutex> guard(record->mutex);
  record->resumed = true;
  record->changed.notify_all();
  return B_OK;
}

status_t wait_for_thread(thread_id id, status_t* exitValue) {
  std::shared_ptr<ThreadRecord> record = LookupThread(id);
  if (!record) return B_BAD_THREAD_ID;
  // A thread waiting for itself would never see its own finish.
  if (id == tCurrentThread) return B_BAD_THREAD_ID;
  {
    std::unique_lock<std::mutex> lock(record->mutex);
    // Waiting resumes a thread that was never started, as the platform does.
    record->resumed = true;
    record->changed.notify_all();
    record->changed.wait(lock, [&] { return record->finished; });
    if (exitValue) *exitValue = record->exitValue;
  }
  ThreadTable& t = Threads();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.threads.erase(id);
  return B_OK;
}

// Names are searched in rising id order and the first match wins; finished threads not yet waited
// for still match.
thread_id find_thread(const char* name) {
  if (name) {
    ThreadTable& t = Threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (const auto& [id, record] : t.threads)
      if (record->name == name) return id;
    return B_NAME_NOT_FOUND;
  }
  if (tCurrentThread < 0) {
    ThreadTable& t = Threads();
    std::lock_guard<std::mutex> guard(t.mutex);
    // Shares the counter with spawn_thread so ids do not clash. No record is made, so
    // wait_for_thread rejects such an id.
    tCurrentThread = t.next++;
  }
  return tCurrentThread;
}

status_t snooze(bigtime_t microseconds) {
  if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  return B_OK;
}

status_t snooze_until(bigtime_t time, int /*timeBase*/) {
  // A time already past gives a negative rest, and snooze then returns at once.
  bigtime_t left = time - system_time();
  return snooze(left);
}

bigtime_t system_time() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 3 s and 250000 ns give 3000250.
  return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
