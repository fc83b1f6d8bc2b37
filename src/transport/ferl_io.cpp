// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport/ferl_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/data_io.h"
#include "platform/image.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/message_text.h"
#include "runtime/resource_mgr.h"
#include "runtime/ui_str.h"
#include "transport/transport_kind.h"

// Carries a job's bytes to the printer through a transport add-on loaded at run time. Open reads
// the add-on's name from the printer's folder, looks in the system Print folder and then the
// user's, and checks ownership and permissions before it loads the file and asks init_transport
// for a stream. Send gathers bytes in fBuffer and writeWithRetry pushes them into that stream;
// once fBroken is set, later writes are discarded. A successful Open must be paired with Close,
// because the destructor asserts that no add-on is still loaded.
TFerlIO* gSocket = nullptr;
BPath gPrint_addon_dir;
BPath gPrint_user_addon_dir;

namespace {

// Room for the raw attribute, NUL included, so the longest name Open accepts has 127 bytes.
constexpr size_t kTransportNameMax = 128;

bool pathIsSet(const BPath& p) { return p.InitCheck() == B_OK && p.Path() != nullptr && p.Path()[0] != '\0'; }

// The language of the job's texts: the string table's.
TUIStr::UILanguage language() { return gUI != nullptr ? gUI->fLanguage : TUIStr::eEnglish; }

// The string table's text for `textId`, with the detail after it.
std::string alertText(EUIStr textId, const std::string& detail = {}) {
  std::string text = gUI->getUIStr(textId);
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// Loads <printDir>/transport/<name> when it exists and may be trusted;
// otherwise -1, with the reason added to *why when the file is there.
image_id loadTransport(const BPath& printDir, const char* name, std::string* why) {
  // A missing folder or file leaves *why untouched, so an empty *why tells Open that the name was
  // found nowhere, not that a file was refused.
  if (!pathIsSet(printDir)) return -1;
  BPath path(printDir.Path(), "transport");
  if (path.Append(name) != B_OK) return -1;
  struct stat st {};
  if (::stat(path.Path(), &st) != 0) return -1;
  std::string untrusted;
  // The check has to come before load_add_on, since loading can already run code from the file.
  if (!IsTrustedAddonFile(path.Path(), &untrusted)) {
    // Both Print folders may hold a refused file of this name; the reasons are joined so that the
    // alert gives both.
    if (!why->empty()) *why += "; ";
    *why += untrusted;
    return -1;
  }
  image_id image = load_add_on(path.Path());
  if (image < 0) {
    if (!why->empty()) *why += "; ";
    *why += MessageText(language(), eMsgNotLoadable, {path.Path()});
  }
  return image;
}

// The effective user counts, so a process running as root accepts root's files alone.
bool trustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// Every folder from the one holding `path` up to the root.
bool trustedFolders(std::string path, std::string* why) {
  // Each round cuts the last component: /a/b/c checks /a/b, then /a, then /. A slash at index 0 is
  // mapped to "/" because the substring before it would be empty.
  while (true) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    path = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *why = MessageText(language(), eMsgNotAFolder, {path});
      return false;
    }
    if (!trustedOwner(st)) {
      *why = MessageText(language(), eMsgFolderOfAnotherUser, {path});
      return false;
    }
    // Mode 0775 or 0777 is refused, 01777 passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      *why = MessageText(language(), eMsgFolderWritableByOthers, {path});
      return false;
    }
    if (path == "/") return true;
  }
}

}  // namespace

void SetUpPrintAddonDirs() {
  BPath dir;
  // The global is assigned only after both steps succeed, so a failed lookup keeps its earlier
  // value.
  if (find_directory(B_BEOS_ADDONS_DIRECTORY, &dir) == B_OK && dir.Append("Print") == B_OK) { gPrint_addon_dir = dir; }
  BPath user;
  if (find_directory(B_USER_ADDONS_DIRECTORY, &user) == B_OK && user.Append("Print") == B_OK) {
    gPrint_user_addon_dir = user;
  }
}

// Takes a length instead of relying on the terminator, so a NUL inside the name is seen. The
// leading-dot rule also covers "." and "..", and with slashes refused the name cannot lead out of
// the transport folder.
bool IsPlainTransportName(const char* name, size_t length) {
  if (length == 0 || name[0] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '/' || name[i] == '\0') return false;
  }
  return true;
}

bool IsTrustedAddonFile(const std::string& path, std::string* why) {
  std::string reason;
  struct stat st {};
  EMsgText refused = eMsgEnd;
  // stat follows links, so a link is judged by the owner and mode of its target.
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    refused = eMsgAddOnNotAFile;
  } else if (!trustedOwner(st)) {
    refused = eMsgAddOnOfAnotherUser;
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refused = eMsgAddOnWritableByOthers;
  }
  if (refused != eMsgEnd) {
    *why = MessageText(language(), refused, {path});
    return false;
  }
  if (!trustedFolders(path, &reason)) {
    *why = MessageText(language(), eMsgAddOnNotLoadedBecause, {path, reason});
    return false;
  }
  // The path may pass through links, so the folders that really hold the file are walked too. With
  // a null buffer realpath allocates the result, which is freed after the copy.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    *why = MessageText(language(), eMsgAddOnUnresolved, {path});
    return false;
  }
  const std::string resolved = real;
  std::free(real);
  if (resolved != path && !trustedFolders(resolved, &reason)) {
    *why = MessageText(language(), eMsgAddOnNotLoadedBecause, {path, reason});
    return false;
  }
  return true;
}

// One static object is handed out by reference and read again at each write, so a change also
// reaches a connection that is already open.
TFerlIORetryPolicy& TFerlIO::RetryPolicy() {
  static TFerlIORetryPolicy policy;
  return policy;
}

TFerlIO::TFerlIO()
    : fInit_func(nullptr), fExit_func(nullptr), fTransport(nullptr), fAddon_image(-1), fBuffered(false) {}

TFerlIO::~TFerlIO() {
  FJ_ASSERT(fAddon_image == -1);
  FJ_ASSERT(fExit_func == nullptr);
  fTransport = nullptr;
}

bool TFerlIO::Open() {
  FJ_ASSERT(gPrinterAttrDir != nullptr);
  FJ_ASSERT(fAddon_image == -1);

  char raw[kTransportNameMax];
  std::memset(raw, 0, sizeof raw);
  ssize_t got = gPrinterAttrDir->ReadAttr("transport", B_ASCII_TYPE, 0, raw, sizeof raw);
  if (got <= 0) {
    fail(alertText(eStrNoTransportForJob));
    return false;
  }
  // The name is stored with its NUL; anything else is not a plain file name.
  size_t length = size_t(got);
  // Stored bytes "Test\0" give got 5 and length 4; a single NUL gives 0 and counts as no
  // transport.
  if (raw[length - 1] == '\0') --length;
  if (length == 0) {  // an empty name names no transport
    fail(alertText(eStrNoTransportForJob));
    return false;
  }
  if (!IsPlainTransportName(raw, length) || length >= kTransportNameMax) {
    fail(alertText(eStrTransportNotLoaded, MessageText(language(), eMsgNotPlainName)));
    return false;
  }
  std::string name(raw, length);

  if (!pathIsSet(gPrint_addon_dir) && !pathIsSet(gPrint_user_addon_dir)) SetUpPrintAddonDirs();
  std::string why;
  fAddon_image = loadTransport(gPrint_addon_dir, name.c_str(), &why);
  // The user's folder is tried after a refusal as well as after a miss.
  if (fAddon_image < 0) fAddon_image = loadTransport(gPrint_user_addon_dir, name.c_str(), &why);
  if (fAddon_image < 0) {
    // A failed load may give another negative value, but the destructor and a later Open assert
    // exactly -1.
    fAddon_image = -1;
    if (why.empty()) why = MessageText(language(), eMsgNoAddOnNamed, {name});
    fail(alertText(eStrTransportNotLoaded, why));
    return false;
  }

  void* symbol = nullptr;
  // Both required entry points are resolved before either is called, so a failure here needs only
  // the unload and no exit_transport.
  if (get_image_symbol(fAddon_image, "init_transport", B_SYMBOL_TYPE_TEXT, &symbol) != B_OK || symbol == nullptr) {
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fail(alertText(eStrNoInitTransport, name));
    return false;
  }
  fInit_func = reinterpret_cast<init_transport_func>(symbol);
  symbol = nullptr;
  if (get_image_symbol(fAddon_image, "exit_transport", B_SYMBOL_TYPE_TEXT, &symbol) != B_OK || symbol == nullptr) {
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fInit_func = nullptr;
    fail(alertText(eStrNoExitTransport, name));
    return false;
  }
  fExit_func = reinterpret_cast<exit_transport_func>(symbol);
  symbol = nullptr;
  // Optional: without it fAbort_func stays null and Close skips the call.
  if (get_image_symbol(fAddon_image, "abort_transport", B_SYMBOL_TYPE_TEXT, &symbol) == B_OK && symbol != nullptr)
    fAbort_func = reinterpret_cast<abort_transport_func>(symbol);

  BMessage* transportMsg = new BMessage(FourCC("TRIN"));
  transportMsg->AddString("printer_file", gPrinterAttrDir->NodePath());
  transportMsg->AddBool("should_write_eot", false);
  // The add-on's own texts in the printer's language, from our resources.
  transportMsg->AddInt32(kTransportLanguageField, int32(language()));
  transportMsg->AddString(kTransportTextsFileField, ourAddOnPath());
  BMessage* reply = new BMessage();

  fTransport = fInit_func(transportMsg, reply);
  delete transportMsg;

  if (fTransport == nullptr) {
    const char* detail = nullptr;
    if (reply->FindString("error", &detail) != B_OK || detail == nullptr || detail[0] == '\0') detail = name.c_str();
    // The text is built before the reply is deleted, because detail may point into it.
    const std::string text = alertText(eStrTransportInitFailed, detail);
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fInit_func = nullptr;
    fExit_func = nullptr;
    fAbort_func = nullptr;
    delete reply;
    fail(text);
    return false;
  }
  // Reached only when the add-on also returned a stream, so exit_transport is due here, unlike in
  // the branch above. No alert is shown, as the user already knows.
  if (reply->what == FourCC("canc")) {
    fExit_func();
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fInit_func = nullptr;
    fExit_func = nullptr;
    fAbort_func = nullptr;
    fTransport = nullptr;
    fCancelledByUser = true;
    delete reply;
    return false;
  }
  delete reply;

  // Every connection gathers the driver's many small commands and rows into
  // large writes (one system call per command would cost a fifth of a job);
  // parallel ports keep their own size.
  if (transportKind(name.c_str()) == ETransportKind::eParallelPort) {
    fBuffer.Init(kParallelBufferSize, kParallelFlushThreshold);
  } else {
    fBuffer.Init(kStreamBufferSize, kStreamBufferSize);
  }
  fBuffered = true;
  return true;
}

void TFerlIO::Send(const char* data, long length) {
  FJ_ASSERT(fTransport != nullptr);
  FJ_ASSERT(length >= 0);
  if (!fBuffered) {
    writeWithRetry(data, length);
    return;
  }
  // Each round copies what fits and writes at the threshold, so Send returns with less than a
  // threshold held. With an empty 65536-byte buffer, 150000 bytes cause two full writes and leave
  // 18928.
  while (length > 0) {
    long n = fBuffer.Write(data, length);
    if (fBuffer.fBytesInBuffer >= fBuffer.fFlushThreshold) {
      writeWithRetry(fBuffer.fBufferData, fBuffer.fBytesInBuffer);
      // Emptied even when the write was given up; a buffer left full would take 0 bytes and this
      // loop would never end.
      fBuffer.fBytesInBuffer = 0;
    }
    length -= n;
    data += n;
  }
}

void TFerlIO::Flush() {
  if (fBuffered && fBuffer.fBytesInBuffer > 0) {
    writeWithRetry(fBuffer.fBufferData, fBuffer.fBytesInBuffer);
    fBuffer.fBytesInBuffer = 0;
  }
}

void TFerlIO::Close() {
  // Flush comes first because it can set fBroken, which decides whether abort_transport is called.
  // The unload comes after exit_transport, whose code lies in the image. Clearing the pointers
  // makes a second Close harmless.
  if (fTransport != nullptr) Flush();
  if ((fIncomplete || fBroken) && fAbort_func != nullptr) fAbort_func();
  if (fExit_func != nullptr) fExit_func();
  if (fAddon_image >= 0) unload_add_on(fAddon_image);
  fAddon_image = -1;
  fExit_func = nullptr;
  fInit_func = nullptr;
  fAbort_func = nullptr;
  fTransport = nullptr;
}

void TFerlIO::fail(const std::string& text) {
  fFailure = text;
  showErrorAlert(gUI, text.c_str());
}

// A short write is completed rather than dropped; a printer that takes nothing
// is retried once per retry delay, until the job is cancelled or the printer
// has taken nothing for the policy's bound. A permanent error stops at once.
void TFerlIO::writeWithRetry(const char* data, long length) {
  if (fBroken) return;
  const TFerlIORetryPolicy& policy = RetryPolicy();
  auto now = [&] { return policy.fNow != nullptr ? policy.fNow() : system_time(); };
  // The clock starts anew with each call, so the bound limits one stalled write and not the whole
  // job.
  bigtime_t lastProgress = now();
  while (length > 0) {
    ssize_t written = fTransport->Write(data, size_t(length));
    if (written > 0) {
      // Capped so that a stream reporting more than it was offered cannot drive length below zero.
      long taken = std::min<long>(long(written), length);
      data += taken;
      length -= taken;
      lastProgress = now();
      continue;
    }
    const bool noProgress = written == 0 || written == B_WOULD_BLOCK || written == B_TIMED_OUT ||
                            written == B_INTERRUPTED || written == B_BUSY;
    if (!noProgress) {
      fBroken = true;
      fail(MessageText(language(), eMsgWriteFailed, {StatusText(language(), status_t(written))}));
      return;
    }
    // Looked at only after a refused write, so a cancel does not interrupt a printer that keeps
    // taking data. It leaves fFailure empty.
    if (gUserCancel) {
      fBroken = true;
      return;
    }
    // With the default policy and writes that return at once, refusals come at 0, 1, 2 s and so
    // on; the one at 300 s, the 301st attempt, gives up.
    if (now() - lastProgress >= policy.fGiveUpAfter) {
      fBroken = true;
      fail(alertText(eStrPrinterNotResponding));
      return;
    }
    if (policy.fSleep != nullptr) {
      policy.fSleep(policy.fRetryDelay);
    } else {
      snooze(policy.fRetryDelay);
    }
  }
}

TFerlIO& GetSocket() {
  FJ_ASSERT(gSocket != nullptr);
  return *gSocket;
}
