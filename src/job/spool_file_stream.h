// SPDX-License-Identifier: GPL-2.0-or-later
// TSpoolFileStream: a spool file that prints while it is being written, for
// a job spooled in the same process as it prints (ferljet print of PDFs).
// One thread writes the file through its own descriptor and publishes what
// is complete: the header and settings message, then each page record as a
// whole, then the end (or why it failed). The driver reads the file through
// this object, which shows it only what is published: a read at a position
// not yet published waits until something there is, and never returns a
// byte beyond it. Pages may be published in any order (a job that prints its
// last page first has it drawn first); the driver asks for a page by its
// number and gets its record's place once it is there.
//
//   TSpoolFileStream stream(path);        // creates (or empties) the file
//   // writer thread: writes path, then
//   stream.PublishStart(settingsEnd);
//   stream.PublishPage(2, start, end);    // ... each page as it is complete
//   stream.PublishEnd();                  // or PublishFailure(why)
//   // driver: take_job(&stream, ...)
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage.h"

class TSpoolFileStream : public BFile {
 public:
  // Opens the file at `path` for reading, creating it empty (mode 0600) if
  // need be; the writer opens it again to write.
  explicit TSpoolFileStream(const char* path);
  ~TSpoolFileStream() override;
  TSpoolFileStream(const TSpoolFileStream&) = delete;
  TSpoolFileStream& operator=(const TSpoolFileStream&) = delete;

  // --- The writer's side (any one thread). ---
  // The file header and the settings message are complete: bytes [0, end).
  void PublishStart(off_t end);
  // The record of page `page` (0-based, in document order) is complete:
  // bytes [start, end). Everything before `end` is then complete too.
  void PublishPage(int32 page, off_t start, off_t end);
  // Every page is written; the file is complete.
  void PublishEnd();
  // The writer stopped; nothing more comes. `why` says why.
  void PublishFailure(const std::string& why);

  // --- The reader's side. ---
  enum EWait {
    eReady,    // there
    eFailed,   // the writer failed, or ended without it (FailureText says why)
    eStopped,  // `stop` became true first
  };
  // Waits for the header and settings message.
  EWait WaitForStart(const std::atomic<bool>& stop);
  // Waits for the record of page `page`; on eReady its bytes are
  // [*start, *end).
  EWait WaitForPage(int32 page, off_t* start, off_t* end, const std::atomic<bool>& stop);
  // Why the writer stopped; empty while it has not failed.
  std::string FailureText() const;

  // Reads see only published bytes; a read that starts past them waits.
  ssize_t Read(void* buffer, size_t size) override;
  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  // The driver never writes into a spool file.
  ssize_t Write(const void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  // SEEK_END counts from the end of what is published.
  off_t Seek(off_t position, uint32 seekMode) override;
  // The size of what is published (the whole file once it has ended).
  status_t GetSize(off_t* size) const override;

 private:
  // How many bytes from `position` on may be read (at most `size`); waits
  // while none may and the writer has neither ended nor failed.
  size_t readable(off_t position, size_t size);
  // Waits until `ready()` or the end or a failure, or `stop`, under fLock.
  template <typename Ready>
  EWait waitFor(std::unique_lock<std::mutex>& lock, const std::atomic<bool>* stop, Ready ready);

  mutable std::mutex fLock;
  std::condition_variable fChanged;
  off_t fPublished = 0;  // bytes [0, fPublished) are complete
  bool fStarted = false;
  bool fEnded = false;
  bool fFailed = false;
  std::string fFailure;
  std::vector<std::pair<off_t, off_t>> fPages;  // [start, end) by page; start < 0: not yet
};
