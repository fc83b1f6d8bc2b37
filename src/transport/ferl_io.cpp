#include "transport/ferl_io.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/data_io.h"
#include "platform/image.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/ui_str.h"

TFerlIO* gSocket = nullptr;
BPath gPrint_addon_dir;
BPath gPrint_user_addon_dir;

namespace {

constexpr int32 kNoTransportAlert = 168;
constexpr int32 kAddonNotLoadedAlert = 170;
constexpr int32 kNoInitAlert = 171;
constexpr int32 kNoExitAlert = 172;
constexpr int32 kInitFailedAlert = 173;
constexpr int32 kNotRespondingAlert = 174;
constexpr size_t kTransportNameMax = 128;

// The error alert: no title, one OK button, blocks until it is pressed.
void errorAlert(int32 textId) { showErrorAlert(gUI, textId); }

bool pathIsSet(const BPath& p) { return p.InitCheck() == B_OK && p.Path() != nullptr && p.Path()[0] != '\0'; }

image_id loadTransport(const BPath& printDir, const char* name) {
  if (!pathIsSet(printDir)) return -1;
  BPath path(printDir.Path(), "transport");
  if (path.Append(name) != B_OK) return -1;
  return load_add_on(path.Path());
}

}  // namespace

void SetUpPrintAddonDirs() {
  BPath dir;
  if (find_directory(B_BEOS_ADDONS_DIRECTORY, &dir) == B_OK && dir.Append("Print") == B_OK) {
    gPrint_addon_dir = dir;
  }
  BPath user;
  if (find_directory(B_USER_ADDONS_DIRECTORY, &user) == B_OK && user.Append("Print") == B_OK) {
    gPrint_user_addon_dir = user;
  }
}

bool IsPlainTransportName(const char* name, size_t length) {
  if (length == 0 || name[0] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '/' || name[i] == '\0') return false;
  }
  return true;
}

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
    errorAlert(kNoTransportAlert);
    return false;
  }
  // The name is stored with its NUL; anything else is not a plain file name.
  size_t length = size_t(got);
  if (raw[length - 1] == '\0') --length;
  if (length == 0) {  // an empty name names no transport
    errorAlert(kNoTransportAlert);
    return false;
  }
  if (!IsPlainTransportName(raw, length) || length >= kTransportNameMax) {
    errorAlert(kAddonNotLoadedAlert);
    return false;
  }
  std::string name(raw, length);

  if (!pathIsSet(gPrint_addon_dir) && !pathIsSet(gPrint_user_addon_dir)) SetUpPrintAddonDirs();
  fAddon_image = loadTransport(gPrint_addon_dir, name.c_str());
  if (fAddon_image < 0) fAddon_image = loadTransport(gPrint_user_addon_dir, name.c_str());
  if (fAddon_image < 0) {
    fAddon_image = -1;
    errorAlert(kAddonNotLoadedAlert);
    return false;
  }

  void* symbol = nullptr;
  if (get_image_symbol(fAddon_image, "init_transport", B_SYMBOL_TYPE_TEXT, &symbol) != B_OK || symbol == nullptr) {
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    errorAlert(kNoInitAlert);
    return false;
  }
  fInit_func = reinterpret_cast<init_transport_func>(symbol);
  symbol = nullptr;
  if (get_image_symbol(fAddon_image, "exit_transport", B_SYMBOL_TYPE_TEXT, &symbol) != B_OK || symbol == nullptr) {
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fInit_func = nullptr;
    errorAlert(kNoExitAlert);
    return false;
  }
  fExit_func = reinterpret_cast<exit_transport_func>(symbol);

  BMessage* transportMsg = new BMessage(FourCC("TRIN"));
  transportMsg->AddString("printer_file", gPrinterAttrDir->NodePath());
  transportMsg->AddBool("should_write_eot", false);
  BMessage* reply = new BMessage();

  fTransport = fInit_func(transportMsg, reply);
  delete transportMsg;

  if (fTransport == nullptr) {
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fInit_func = nullptr;
    fExit_func = nullptr;
    delete reply;
    errorAlert(kInitFailedAlert);
    return false;
  }
  if (reply->what == FourCC("canc")) {
    fExit_func();
    unload_add_on(fAddon_image);
    fAddon_image = -1;
    fInit_func = nullptr;
    fExit_func = nullptr;
    fTransport = nullptr;
    delete reply;
    return false;
  }
  delete reply;

  // Every connection gathers the driver's many small commands and rows into
  // large writes (one system call per command would cost a fifth of a job);
  // parallel ports keep their own size.
  if (name.find("Parallel") != std::string::npos) {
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
  while (length > 0) {
    long n = fBuffer.Write(data, length);
    if (fBuffer.fBytesInBuffer >= fBuffer.fFlushThreshold) {
      writeWithRetry(fBuffer.fBufferData, fBuffer.fBytesInBuffer);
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
  if (fTransport != nullptr) Flush();
  if (fExit_func != nullptr) fExit_func();
  if (fAddon_image >= 0) unload_add_on(fAddon_image);
  fAddon_image = -1;
  fExit_func = nullptr;
  fInit_func = nullptr;
  fTransport = nullptr;
}

// A short write is completed rather than dropped; a printer that takes nothing
// is retried once per retry delay, until the job is cancelled or the printer
// has taken nothing for the policy's bound.
void TFerlIO::writeWithRetry(const char* data, long length) {
  if (fBroken) return;
  const TFerlIORetryPolicy& policy = RetryPolicy();
  auto now = [&] { return policy.fNow != nullptr ? policy.fNow() : system_time(); };
  bigtime_t lastProgress = now();
  while (length > 0) {
    ssize_t written = fTransport->Write(data, size_t(length));
    if (written > 0) {
      long taken = std::min<long>(long(written), length);
      data += taken;
      length -= taken;
      lastProgress = now();
      continue;
    }
    if (gUserCancel) {
      fBroken = true;
      return;
    }
    if (now() - lastProgress >= policy.fGiveUpAfter) {
      fBroken = true;
      errorAlert(kNotRespondingAlert);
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
