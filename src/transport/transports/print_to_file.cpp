// SPDX-License-Identifier: GPL-2.0-or-later
// "Print To File": the job goes to the file named by "transport_address".
// A folder gets a new numbered file per job ("job-1.pcl", "job-2.pcl", ...);
// an existing file is never overwritten (the open fails instead). A job that
// ends early (cancelled, or stopped by an error) leaves its bytes under a
// name that says so ("job-1.pcl.incomplete"), never under the job's name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "transport_common.h"

using namespace ferljet_transport;

namespace {

constexpr const char* kName = "Print To File";
constexpr int kMaxJobNumber = 1000000;

class TFileStream : public BDataIO {
 public:
  TFileStream(int fd, std::string path) : fFd(fd), fPath(std::move(path)) {}
  ~TFileStream() override { ::close(fFd); }
  ssize_t Write(const void* buffer, size_t size) override {
    ssize_t n;
    do { n = ::write(fFd, buffer, size); } while (n < 0 && errno == EINTR);
    return n < 0 ? WriteFailure(errno) : n;
  }
  const std::string& Path() const { return fPath; }

 private:
  int fFd;
  std::string fPath;
};

TFileStream* gStream = nullptr;

int createNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage* request, BMessage* reply) {
  SpeakAs(request);
  if (gStream != nullptr) return Refuse(reply, kName, Text(eMsgFileInUse));
  std::string target = TransportAddress(request, "");
  if (target.empty() || target[0] != '/') return Refuse(reply, kName, Text(eMsgFileAddress));
  struct stat st {};
  int fd = -1;
  std::string path = target;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = target.back() == '/' ? target : target + "/";
    for (int n = 1; n <= kMaxJobNumber && fd < 0; ++n) {
      path = folder + "job-" + std::to_string(n) + ".pcl";
      // A number is taken by a job that ended early too.
      if (::access((path + ".incomplete").c_str(), F_OK) == 0) continue;
      fd = createNew(path);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Refuse(reply, kName, Text(eMsgCannotCreateIn, {target, ErrnoText(errno)}));
  } else {
    fd = createNew(target);
    if (fd < 0 && errno == EEXIST) {
      struct stat link {};
      if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return Refuse(reply, kName, Text(eMsgSymbolicLink, {target}));
      return Refuse(reply, kName, Text(eMsgFileExists, {target}));
    }
    if (fd < 0) return Refuse(reply, kName, Text(eMsgCannotCreate, {target, ErrnoText(errno)}));
  }
  gStream = new TFileStream(fd, path);
  return gStream;
}

// The job ended before its last byte: its file is moved aside.
extern "C" __attribute__((visibility("default"))) void abort_transport() {
  if (gStream != nullptr) MoveAsideIncomplete(kName, gStream->Path());
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  delete gStream;
  gStream = nullptr;
}
