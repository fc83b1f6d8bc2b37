// "Print To File": the job goes to the file named by "transport_address".
// A folder gets a new numbered file per job ("job-1.pcl", "job-2.pcl", ...);
// an existing file is never overwritten (the open fails instead).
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
  explicit TFileStream(int fd) : fFd(fd) {}
  ~TFileStream() override { ::close(fFd); }
  ssize_t Write(const void* buffer, size_t size) override {
    ssize_t n;
    do {
      n = ::write(fFd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? ssize_t(B_IO_ERROR) : n;
  }

 private:
  int fFd;
};

TFileStream* gStream = nullptr;

int createNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage* request, BMessage*) {
  if (gStream != nullptr) return nullptr;
  std::string target = TransportAddress(request, "");
  if (target.empty() || target[0] != '/') {
    Note(kName, "the printer's address must be an absolute file or folder path");
    return nullptr;
  }
  struct stat st {};
  int fd = -1;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = target.back() == '/' ? target : target + "/";
    for (int n = 1; n <= kMaxJobNumber && fd < 0; ++n) {
      fd = createNew(folder + "job-" + std::to_string(n) + ".pcl");
      if (fd < 0 && errno != EEXIST) break;
    }
  } else {
    fd = createNew(target);
    if (fd < 0 && errno == EEXIST) {
      Note(kName, target + " exists; it is not overwritten");
      return nullptr;
    }
  }
  if (fd < 0) {
    Note(kName, "cannot create a file at " + target + ": " + std::strerror(errno));
    return nullptr;
  }
  gStream = new TFileStream(fd);
  return gStream;
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  delete gStream;
  gStream = nullptr;
}
