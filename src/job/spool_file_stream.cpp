// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/spool_file_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

// A cancel is a flag set from a signal handler or another thread, without a
// notification: a waiting reader looks at it this often.
constexpr std::chrono::milliseconds kStopPoll(10);

}  // namespace

TSpoolFileStream::TSpoolFileStream(const char* path) : BFile(path, B_READ_WRITE | B_CREATE_FILE) {
  // Sets the mode explicitly, so it depends neither on the umask nor on the mode of a file that
  // already existed.
  if (InitCheck() == B_OK) ::chmod(NodePath(), 0600);
}

TSpoolFileStream::~TSpoolFileStream() = default;

void TSpoolFileStream::PublishStart(off_t end) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    // The maximum keeps the published end from moving backwards; readers rely on bytes once shown
    // staying readable.
    fPublished = std::max(fPublished, end);
    fStarted = true;
  }
  // Wakes every waiter, as they may be waiting for different things: the start, a page or a byte
  // position. Notifying after the lock is released lets them take it at once.
  fChanged.notify_all();
}

void TSpoolFileStream::PublishPage(int32 page, off_t start, off_t end) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    // A negative page number gets no entry in the table, but its bytes are still published below.
    if (page >= 0) {
      // Pages may arrive out of order: if page 2 comes first, the table grows to three entries and
      // 0 and 1 hold -1, meaning not there yet.
      if (size_t(page) >= fPages.size()) fPages.resize(size_t(page) + 1, {off_t(-1), off_t(-1)});
      fPages[size_t(page)] = {start, end};
    }
    fPublished = std::max(fPublished, end);
  }
  fChanged.notify_all();
}

void TSpoolFileStream::PublishEnd() {
  {
    std::lock_guard<std::mutex> hold(fLock);
    // From here on reads and GetSize go by the real file instead of fPublished, so all writing
    // must be finished before this call.
    fEnded = true;
  }
  fChanged.notify_all();
}

void TSpoolFileStream::PublishFailure(const std::string& why) {
  {
    std::lock_guard<std::mutex> hold(fLock);
    // The first reason given is kept, and an empty one is replaced so that a failure has a text to
    // show.
    if (!fFailed) fFailure = why.empty() ? std::string("the spool file could not be written") : why;
    fFailed = true;
  }
  fChanged.notify_all();
}

// Returns a copy made under the lock. The text can also come from WaitForStart or WaitForPage,
// when the end arrives without what they wait for.
std::string TSpoolFileStream::FailureText() const {
  std::lock_guard<std::mutex> hold(fLock);
  return fFailure;
}

template <typename Ready>
TSpoolFileStream::EWait TSpoolFileStream::waitFor(std::unique_lock<std::mutex>& lock, const std::atomic<bool>* stop,
                                                  Ready ready) {
  for (;;) {
    // Tested before failure and stop, so a page published before the writer failed is still handed
    // out. Looping repeats all the tests after a spurious wakeup.
    if (ready()) return eReady;
    if (fFailed || fEnded) return eFailed;
    if (stop != nullptr && stop->load()) return eStopped;
    // Setting the stop flag notifies nobody, so this wait must time out to notice it; without a
    // flag, a plain wait is enough.
    if (stop != nullptr) fChanged.wait_for(lock, kStopPoll);
    else fChanged.wait(lock);
  }
}

TSpoolFileStream::EWait TSpoolFileStream::WaitForStart(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(fLock);
  const EWait w = waitFor(lock, &stop, [this] { return fStarted; });
  if (w == eFailed && fFailure.empty()) fFailure = "the spool file ends before its settings";
  return w;
}

TSpoolFileStream::EWait TSpoolFileStream::WaitForPage(int32 page, off_t* start, off_t* end,
                                                      const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(fLock);
  // The sign is tested before the cast to size_t. A page never published, or a negative number,
  // stays not ready until the end, a failure or a stop.
  auto there = [&] { return page >= 0 && size_t(page) < fPages.size() && fPages[size_t(page)].first >= 0; };
  const EWait w = waitFor(lock, &stop, there);
  if (w == eReady) {
    *start = fPages[size_t(page)].first;
    *end = fPages[size_t(page)].second;
  } else if (w == eFailed && fFailure.empty()) {
    fFailure = "the spool file ended without page " + std::to_string(page + 1);
  }
  return w;
}

// There is no stop flag here, so only the writer can end the wait; the writing thread must not
// read through this object. With 40 bytes published, asking for 50 at position 30 gives 10.
size_t TSpoolFileStream::readable(off_t position, size_t size) {
  std::unique_lock<std::mutex> lock(fLock);
  // Nothing more will come after an end or a failure: the reader then gets
  // what there is, as at the end of a file.
  waitFor(lock, nullptr, [&] { return position < fPublished; });
  // After the end the file's own size limits the read, so the full request is passed on.
  if (fEnded) return size;
  if (position >= fPublished) return 0;
  return size_t(std::min<off_t>(off_t(size), fPublished - position));
}

ssize_t TSpoolFileStream::Read(void* buffer, size_t size) {
  const off_t position = BFile::Position();
  if (position < 0) return ssize_t(position);
  const size_t n = readable(position, size);
  // The lock is no longer held here, which is fine because the published range only grows.
  return n == 0 ? 0 : BFile::Read(buffer, n);
}

ssize_t TSpoolFileStream::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  const size_t n = readable(position, size);
  return n == 0 ? 0 : BFile::ReadAt(position, buffer, n);
}

ssize_t TSpoolFileStream::Write(const void*, size_t) { return B_NOT_ALLOWED; }

ssize_t TSpoolFileStream::WriteAt(off_t, const void*, size_t) { return B_NOT_ALLOWED; }

off_t TSpoolFileStream::Seek(off_t position, uint32 seekMode) {
  // SEEK_END is worked out from GetSize, so bytes written but not yet published do not count: with
  // 40 published, an offset of -10 lands at 30.
  if (seekMode != SEEK_END) return BFile::Seek(position, seekMode);
  off_t size = 0;
  const status_t s = GetSize(&size);
  if (s != B_OK) return s;
  return BFile::Seek(size + position, SEEK_SET);
}

status_t TSpoolFileStream::GetSize(off_t* size) const {
  if (size == nullptr) return B_BAD_VALUE;
  {
    std::lock_guard<std::mutex> hold(fLock);
    // Until the end this size can grow between calls; after a failure it stays at the last
    // published byte.
    if (!fEnded) {
      *size = fPublished;
      return InitCheck();
    }
  }
  return BFile::GetSize(size);
}
