// SPDX-License-Identifier: GPL-2.0-or-later
// "Preview": keeps the job's PCL in the folder named by "transport_address"
// as job-N.pcl and, when the job ends, renders it into one PNG per page
// (job-N-page-1.png, ...), so the output can be seen without a printer.
// Pages are drawn with the ink model of the job's colour table, which the
// printer's model ("Comments") and the quality the stream asks for choose,
// so that they look as dark as the printed page would. A job that ends
// early keeps its PCL as job-N.pcl.incomplete and gets no pages.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "decode/pcl_decoder.h"
#include "imaging/model_rules.h"
#include "transport_common.h"

using namespace ferljet_transport;

namespace {

constexpr const char* kName = "Preview";
constexpr int kMaxJobNumber = 1000000;
// A job bigger than this is kept as PCL only.
constexpr size_t kMaxRenderedBytes = size_t(1) << 30;

// The job's quality as the encapsulator writes it: better prints in normal
// quality, faster and grayscale in draft, grayscale with black alone.
std::optional<int32> jobQuality(const TPCLJobQuality& q) {
  if (q.fComponents == 1) return eFaxGrayScaleQuality;
  if (!q.fHasPrintQuality) return std::nullopt;
  if (q.fPrintQuality == 0) return eBetterQuality;
  if (q.fPrintQuality == -1) return eFasterQuality;
  return std::nullopt;
}

// How the job's dots look on paper; the ideal model (dots as they are)
// when the model or the quality is unknown.
inkmodel::TInkModel inkModelFor(const std::string& model, const std::vector<uint8_t>& bytes) {
  if (model.empty() || !isSupportedModel(model.c_str())) {
    Note(kName, Text(eMsgModelUnknown));
    return {};
  }
  const std::optional<int32> quality = jobQuality(ScanJobQuality(bytes.data(), bytes.size()));
  if (!quality) {
    Note(kName, Text(eMsgQualityUnknown));
    return {};
  }
  const std::optional<int32> table = colorTableId(model.c_str(), *quality, inTwoPen600x300Group(model.c_str()));
  if (!table) return {};
  return inkmodel::inkModelForTable(*table);
}

class TPreviewStream : public BDataIO {
 public:
  TPreviewStream(int fd, std::string folder, int number, std::string model)
      : fFd(fd), fFolder(std::move(folder)), fNumber(number), fModel(std::move(model)) {}
  ~TPreviewStream() override { ::close(fFd); }

  ssize_t Write(const void* buffer, size_t size) override {
    ssize_t n;
    do { n = ::write(fFd, buffer, size); } while (n < 0 && errno == EINTR);
    if (n < 0) return WriteFailure(errno);
    if (fBytes.size() + size_t(n) <= kMaxRenderedBytes) {
      const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
      fBytes.insert(fBytes.end(), bytes, bytes + n);
    } else {
      fTooBig = true;
    }
    return n;
  }

  std::string PclPath() const { return fFolder + "job-" + std::to_string(fNumber) + ".pcl"; }
  void Abort() {
    fAborted = true;
    fBytes.clear();
    fBytes.shrink_to_fit();
    MoveAsideIncomplete(kName, PclPath());
  }

  void Render() {
    if (fAborted) return;
    std::string stem = fFolder + "job-" + std::to_string(fNumber);
    if (fTooBig) {
      Note(kName, Text(eMsgTooLargeToRender, {stem + ".pcl"}));
      return;
    }
    int pages = 0;
    bool failed = false;
    TPCLDecoder decoder({}, inkModelFor(fModel, fBytes));
    TPCLDecodeResult result = decoder.Render(fBytes.data(), fBytes.size(), [&](const TPCLPageImage& page) {
      std::string path = stem + "-page-" + std::to_string(pages + 1) + ".png";
      std::string error;
      // Never replace a file that someone put there.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0) {
        failed = true;
        return;
      }
      ::close(fd);
      if (!WritePNG(path, page, &error)) {
        Note(kName, Text(eMsgCannotWrite, {path, error}));
        failed = true;
        return;
      }
      ++pages;
    });
    if (!result.fOK) Note(kName, Text(eMsgNotDecoded, {result.fError}));
    if (failed) Note(kName, Text(eMsgPagesNotWritten, {fFolder}));
    Note(kName, Text(pages == 1 ? eMsgOnePageWritten : eMsgPagesWritten, {std::to_string(pages), stem}));
  }

 private:
  int fFd;
  std::string fFolder;
  int fNumber;
  std::string fModel;  // the printer's model, empty when unknown
  std::vector<uint8_t> fBytes;
  bool fTooBig = false;
  bool fAborted = false;
};

TPreviewStream* gStream = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) BDataIO* init_transport(BMessage* request, BMessage* reply) {
  SpeakAs(request);
  if (gStream != nullptr) return Refuse(reply, kName, Text(eMsgPreviewInUse));
  std::string folder = TransportAddress(request, "");
  struct stat st {};
  if (folder.empty() || folder[0] != '/' || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Refuse(reply, kName, Text(eMsgPreviewAddress));
  if (folder.back() != '/') folder += '/';
  std::string model;
  if (!ReadPrinterText(PrinterFolder(request), "Comments", &model)) model.clear();
  for (int n = 1; n <= kMaxJobNumber; ++n) {
    std::string path = folder + "job-" + std::to_string(n) + ".pcl";
    // A number is taken by a job that ended early too.
    if (::access((path + ".incomplete").c_str(), F_OK) == 0) continue;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      gStream = new TPreviewStream(fd, folder, n, model);
      return gStream;
    }
    if (errno != EEXIST) return Refuse(reply, kName, Text(eMsgCannotCreate, {path, ErrnoText(errno)}));
  }
  return Refuse(reply, kName, Text(eMsgNoFreeJobNumber, {folder}));
}

// The job ended before its last byte: no pages, the PCL moved aside.
extern "C" __attribute__((visibility("default"))) void abort_transport() {
  if (gStream != nullptr) gStream->Abort();
}

extern "C" __attribute__((visibility("default"))) void exit_transport() {
  if (gStream != nullptr) gStream->Render();
  delete gStream;
  gStream = nullptr;
}
