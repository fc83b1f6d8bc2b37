// SPDX-License-Identifier: GPL-2.0-or-later
// Kernel services of the platform stand-in: counting semaphores, threads,
// snooze and the system clock.
#pragma once

#include "platform/support_defs.h"

// acquire_sem_etc flags.
enum : uint32 {
  B_CAN_INTERRUPT = 0x01,
  B_DO_NOT_RESCHEDULE = 0x02,
  B_CHECK_PERMISSION = 0x04,
  B_TIMEOUT = 0x08,
  B_RELATIVE_TIMEOUT = 0x08,
  B_ABSOLUTE_TIMEOUT = 0x10,
};

enum : int32 {
  B_LOW_PRIORITY = 5,
  B_NORMAL_PRIORITY = 10,
  B_DISPLAY_PRIORITY = 15,
  B_URGENT_DISPLAY_PRIORITY = 20,
  B_REAL_TIME_DISPLAY_PRIORITY = 100,
  B_URGENT_PRIORITY = 110,
  B_REAL_TIME_PRIORITY = 120,
};

constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;
constexpr int32 B_OS_NAME_LENGTH = 32;

// A positive id, or B_BAD_VALUE for a negative count / B_NO_MEMORY.
sem_id create_sem(int32 count, const char* name);
// Wakes every waiter with B_BAD_SEM_ID.
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
// With B_RELATIVE_TIMEOUT a timeout of 0 polls (B_WOULD_BLOCK); with
// B_ABSOLUTE_TIMEOUT the timeout is a system_time() value. Returns
// B_TIMED_OUT when it passes.
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
// The count, minus the number of waiting threads when it is 0.
status_t get_sem_count(sem_id sem, int32* count);

typedef status_t (*thread_func)(void* data);

// The thread starts suspended; resume_thread lets it run.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// Waits for the thread's end; *exitValue receives its result.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The calling thread's id (name must be null); threads not made by
// spawn_thread get an id on first ask.
thread_id find_thread(const char* name);

status_t snooze(bigtime_t microseconds);
status_t snooze_until(bigtime_t time, int timeBase);
// Microseconds since an arbitrary start, monotonic.
bigtime_t system_time();
