// SPDX-License-Identifier: GPL-2.0-or-later
// Message texts read from a file's resources; this part needs the platform
// alone, so that the transport add-ons link it too.
#include "runtime/message_text.h"

#include <errno.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "platform/storage.h"

namespace {

// Texts read so far, per file, language and id: a message is printed a few
// times a job, the resources are opened once for each text.
std::mutex sTextsLock;
// Built on first use, so the map exists before a caller needs it, whatever the order of static
// construction. The reference is handed out without locking; the user must hold sTextsLock.
std::map<std::pair<std::string, int32>, std::string>& Texts() {
  static std::map<std::pair<std::string, int32>, std::string> texts;
  return texts;
}

bool readText(const char* resourceFile, int32 resourceId, std::string* text) {
  if (resourceFile == nullptr || resourceFile[0] == '\0') return false;
  const auto key = std::make_pair(std::string(resourceFile), resourceId);
  // Held across the file read too, so two threads asking for the same text do not both open the
  // resources.
  std::lock_guard<std::mutex> guard(sTextsLock);
  auto known = Texts().find(key);
  if (known != Texts().end()) {
    *text = known->second;
    return true;
  }
  BResources res(resourceFile);
  // Failures are not remembered, so a later call tries the file again; *text keeps its old value.
  if (res.InitCheck() != B_OK) return false;
  size_t size = 0;
  // The resource may lack a final zero byte, so size limits the strnlen below. The text is copied
  // because the data belongs to res, which ends with this call.
  const char* data = static_cast<const char*>(res.LoadResource(B_STRING_TYPE, resourceId, &size));
  if (data == nullptr) return false;
  *text = std::string(data, strnlen(data, size));
  Texts().emplace(key, *text);
  return true;
}

// %1 to %9 replaced by the values, each read once.
std::string fill(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // With values a and b, "%2 of %1" becomes "b of a". A number without a value vanishes, and a
    // percent sign before another character stays. Values go straight to out, so a %1 inside one
    // is not replaced in turn.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = size_t(text[i + 1] - '1');
      if (n < values.size()) out += values[n];
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The message of each errno value that has one.
EMsgText errorMessage(int err) {
  switch (err) {
    case ENOENT: return eMsgErrNoEntry;
    case EACCES: return eMsgErrAccess;
    case EEXIST: return eMsgErrExists;
    case ENOSPC: return eMsgErrNoSpace;
    case ECONNREFUSED: return eMsgErrConnectionRefused;
    case ETIMEDOUT: return eMsgErrTimedOut;
    case EHOSTUNREACH: return eMsgErrHostUnreachable;
    case ENETUNREACH: return eMsgErrNetworkUnreachable;
    case ECONNRESET: return eMsgErrConnectionReset;
    case EPIPE: return eMsgErrBrokenPipe;
    case EIO: return eMsgErrIO;
    case EBUSY: return eMsgErrBusy;
    case ENXIO: return eMsgErrNoDeviceOrAddress;
    case ENODEV: return eMsgErrNoDevice;
    case EROFS: return eMsgErrReadOnly;
    case EISDIR: return eMsgErrIsFolder;
    case ENOTDIR: return eMsgErrNotFolder;
    case EPERM: return eMsgErrNotPermitted;
    case EAGAIN: return eMsgErrTryAgain;
    // eMsgEnd stands for no message of its own; ErrorText then takes the system's text.
    default: return eMsgEnd;
  }
}

}  // namespace

std::string MessageText(const char* resourceFile, TUIStr::UILanguage language, EMsgText id,
                        std::initializer_list<std::string> args) {
  const std::vector<std::string> values(args);
  std::string text;
  // The language is an offset added to the message id. If that text cannot be read, the bare id is
  // tried, except when English was asked for.
  if (readText(resourceFile, int32(id) + int32(language), &text) ||
      (language != TUIStr::eEnglish && readText(resourceFile, int32(id), &text)))
    return fill(text, values);
  // Last resort when no text is found: the number and the values, as in "message 12 a b".
  text = "message " + std::to_string(int32(id));
  for (const std::string& value : values) text += " " + value;
  return text;
}

std::string ErrorText(const char* resourceFile, TUIStr::UILanguage language, int err) {
  const EMsgText id = errorMessage(err);
  if (id == eMsgEnd) return status_text(B_FROM_POSIX_ERROR(err));
  return MessageText(resourceFile, language, id);
}

TUIStr::UILanguage PrinterLanguage(const char* printerFolder) {
  int32 language = 0;
  BNode node(printerFolder);
  // A missing, short or different value falls through to English.
  if (node.InitCheck() == B_OK &&
      node.ReadAttr("UI Language", B_INT32_TYPE, 0, &language, sizeof language) == ssize_t(sizeof language) &&
      language == int32(TUIStr::eGerman))
    return TUIStr::eGerman;
  return TUIStr::eEnglish;
}
