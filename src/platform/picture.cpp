// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/bitmap.h"
#include "platform/data_io.h"
#include "platform/picture_io.h"
#include "platform/pixel_runs.h"

namespace {

// Turns pictures into a nested byte container and back, and checks or skips such a container in a
// stream without building the picture. Unflatten builds a tree through Source and swaps it into
// the object only once the whole tree has been read and its records checked. CheckFlattened walks
// the same layout through a 64 KiB window, and SkipFlattened hops from size field to size field.
// In each walk the sub-pictures come before their parent's op data, so the writers and the walkers
// must agree on that order. Nesting and picture limits hold across the whole tree.
constexpr int32 kPictureVersion = 2;
// Bounds the whole tree, since kMaxSubPictures limits one container only: 4096 children with 4096
// children each would already be over 16 million pictures.
constexpr uint32 kMaxPicturesInTree = 1u << 16;

// Reads exactly n bytes from a buffer or a stream.
class Source {
 public:
  Source(const uint8* data, size_t size) : fData(data), fSize(data ? size : 0) {}
  explicit Source(BDataIO* stream) : fStream(stream) {
    // A positioned stream tells how much is left, so a size it can hold may
    // be reserved at once.
    if (auto* positioned = dynamic_cast<BPositionIO*>(stream)) {
      // The remainder is counted from where the stream stands now, because fPos also starts at 0
      // here. At position 100 of a 1000-byte stream, fStreamLeft is 900. A failed query, or a
      // position past the end, leaves it at kUnknown.
      off_t size = 0;
      const off_t at = positioned->Position();
      if (at >= 0 && positioned->GetSize(&size) == B_OK && size >= at) fStreamLeft = uint64(size - at);
    }
  }

  status_t Read(void* out, size_t n) {
    if (fStream == nullptr) {
      // Written as a subtraction so that a huge n cannot wrap the sum fPos + n; fPos stays at or
      // below fSize, so the difference cannot wrap either.
      if (fSize - fPos < n) return B_BAD_DATA;
      std::memcpy(out, fData + fPos, n);
      fPos += n;
      return B_OK;
    }
    uint8* p = static_cast<uint8*>(out);
    // A stream may return fewer bytes than asked for, so the loop goes on until n is used up. fPos
    // advances with each part, which keeps Position and the fStreamLeft arithmetic right even
    // after a partial read.
    while (n > 0) {
      ssize_t got = fStream->Read(p, n);
      if (got < 0) return B_IO_ERROR;
      if (got == 0) return B_BAD_DATA;  // the stream ended inside the picture
      p += got;
      n -= size_t(got);
      fPos += size_t(got);
    }
    return B_OK;
  }
  status_t ReadInt32(int32* value) { return Read(value, 4); }

  // Replaces *out with the next n bytes, without zero-filling it first.
  status_t ReadBytes(std::vector<uint8>* out, size_t n) {
    out->clear();
    if (fStream == nullptr) {
      if (fSize - fPos < n) return B_BAD_DATA;
      out->assign(fData + fPos, fData + fPos + n);
      fPos += n;
      return B_OK;
    }
    // Grow as the bytes arrive unless the stream is known to hold them, so a
    // lying size on a short stream costs nothing.
    if (fStreamLeft != kUnknown && fPos <= fStreamLeft && n <= fStreamLeft - fPos) out->reserve(n);
    // One buffer per thread keeps 64 KiB off the stack. Sharing it is fine because each chunk is
    // copied into *out before the next Read: 150000 bytes arrive as 65536, 65536 and 18928.
    static thread_local uint8 chunk[64 * 1024];
    while (n > 0) {
      const size_t want = std::min(n, sizeof(chunk));
      status_t s = Read(chunk, want);
      if (s != B_OK) return s;
      out->insert(out->end(), chunk, chunk + want);
      n -= want;
    }
    return B_OK;
  }
  size_t Position() const { return fPos; }

 private:
  // The remainder comes from a signed off_t, so a real one cannot reach this value.
  static constexpr uint64 kUnknown = ~uint64(0);
  const uint8* fData = nullptr;
  size_t fSize = 0;
  BDataIO* fStream = nullptr;
  uint64 fStreamLeft = kUnknown;
  size_t fPos = 0;
};

// Passed by pointer through the recursion, so siblings and descendants draw on the same allowance
// instead of each getting a fresh one.
struct Budget {
  uint64 bytes = BPicture::kMaxTotalBytes;
  uint32 pictures = kMaxPicturesInTree;
};

// Checks that the records of an op stream, and of the blocks nested in it,
// stay inside their sizes.
status_t validateOps(const uint8* data, size_t size, int32 depth) {
  // The outermost stream has depth 0, so blocks may nest 16 deep and a 17th level is refused. This
  // also bounds the recursion.
  if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
  fj_gfx::OpReader r(data, size);
  // A record is a 2-byte op, a 4-byte payload size and the payload. Fewer than 6 bytes left cannot
  // hold a header, so such a tail ends the loop and is accepted; checkOps does the same.
  while (r.Remaining() >= 6) {
    int16 op = r.Get<int16>();
    int32 payload = r.Get<int32>();
    if (payload < 0 || size_t(payload) > r.Remaining()) return B_BAD_DATA;
    if (op == B_PIC_ENTER_STATE_CHANGE || op == B_PIC_ENTER_FONT_STATE) {
      status_t s = validateOps(r.Here(), size_t(payload), depth + 1);
      if (s != B_OK) return s;
    }
    // The nested check runs on a reader of its own, so this reader still stands at the start of
    // the payload and must step over it for blocks too.
    r.Skip(size_t(payload));
  }
  return B_OK;
}

// Declared ahead because readTree needs it, while its body stands after the writing code.
status_t unflattenTree(BPicture* picture, Source& in, int32 depth, Budget* budget);

// A whole tree from the start of in, within one budget.
status_t readTree(BPicture* picture, Source& in) {
  Budget budget;
  // Sizes come from the data, so running out of memory is an expected outcome here and becomes a
  // status like the others.
  try {
    return unflattenTree(picture, in, 0, &budget);
  } catch (const std::bad_alloc&) { return B_NO_MEMORY; }
}

}  // namespace

BPicture::BPicture() = default;

// A constructor has no return value, so the outcome stays in fInitStatus for InitCheck.
BPicture::BPicture(const void* flattened, size_t size) { fInitStatus = Unflatten(flattened, size, nullptr); }

// Copies the tree in depth: each sub-picture has one owner, and no two pictures share a child.
BPicture::BPicture(const BPicture& other) : fInitStatus(other.fInitStatus), fOps(other.fOps) {
  for (const auto& sub : other.fSubPictures) fSubPictures.push_back(std::make_unique<BPicture>(*sub));
}

BPicture& BPicture::operator=(const BPicture& other) {
  if (this != &other) {
    // The full copy is made before a member changes, so an exception while copying leaves this
    // picture as it was. It also allows assigning a picture from one of its own sub-pictures,
    // which the swap would otherwise pull away.
    BPicture copy(other);
    fInitStatus = copy.fInitStatus;
    fOps.swap(copy.fOps);
    fSubPictures.swap(copy.fSubPictures);
  }
  return *this;
}

BPicture::~BPicture() = default;

// The pointer is borrowed from this picture. Adding further sub-pictures leaves it valid, since
// the vector moves only the owning pointers; assigning, unflattening or destroying the picture
// ends it.
const BPicture* BPicture::SubPictureAt(int32 index) const {
  return index >= 0 && index < CountSubPictures() ? fSubPictures[size_t(index)].get() : nullptr;
}

int32 BPicture::AddSubPicture(const BPicture& picture) {
  fSubPictures.push_back(std::make_unique<BPicture>(picture));
  return CountSubPictures() - 1;
}

// Must write the same layout as flattenTo, field for field, and FlattenedSize must count the same
// bytes.
void BPicture::FlattenInto(std::vector<uint8>* out) const {
  fj_gfx::OpWriter w(out);
  w.Put<int32>(kPictureVersion);
  w.Put<int32>(0);
  w.Put<int32>(CountSubPictures());
  for (const auto& sub : fSubPictures) sub->FlattenInto(out);
  w.Put<int32>(int32(fOps.size()));
  w.PutBytes(fOps.data(), fOps.size());
}

std::vector<uint8> BPicture::Flatten() const {
  std::vector<uint8> out;
  out.reserve(FlattenedSize());
  FlattenInto(&out);
  return out;
}

namespace {

status_t writeAll(BDataIO* stream, const uint8* p, size_t n) {
  while (n > 0) {
    ssize_t wrote = stream->Write(p, n);
    // A write that takes nothing is treated as an error, as the loop would otherwise spin forever;
    // a negative result is passed on as the status.
    if (wrote <= 0) return wrote < 0 ? status_t(wrote) : B_IO_ERROR;
    p += wrote;
    n -= size_t(wrote);
  }
  return B_OK;
}

// Headers and small op streams gather in *pending; large op data goes to the
// stream as it stands rather than being copied once more.
status_t flattenTo(const BPicture& picture, BDataIO* stream, std::vector<uint8>* pending) {
  constexpr size_t kWriteDirectly = size_t{64} * 1024;
  fj_gfx::OpWriter w(pending);
  w.Put<int32>(kPictureVersion);
  w.Put<int32>(0);
  w.Put<int32>(picture.CountSubPictures());
  for (int32 i = 0; i < picture.CountSubPictures(); ++i) {
    status_t s = flattenTo(*picture.SubPictureAt(i), stream, pending);
    if (s != B_OK) return s;
  }
  const std::vector<uint8>& ops = picture.OpData();
  w.Put<int32>(int32(ops.size()));
  // Small op data stays in *pending on return, so the caller has to write out what is left at the
  // end.
  if (ops.size() < kWriteDirectly) {
    w.PutBytes(ops.data(), ops.size());
    return B_OK;
  }
  // The gathered bytes precede this op data in the format, so they must go out first. With 70000
  // bytes of ops, the pending headers and the size field are written, then the ops straight from
  // the picture's own buffer.
  status_t s = writeAll(stream, pending->data(), pending->size());
  pending->clear();
  return s != B_OK ? s : writeAll(stream, ops.data(), ops.size());
}

}  // namespace

status_t BPicture::Flatten(BDataIO* stream) const {
  if (stream == nullptr) return B_BAD_VALUE;
  std::vector<uint8> pending;
  status_t s = flattenTo(*this, stream, &pending);
  return s != B_OK ? s : writeAll(stream, pending.data(), pending.size());
}

size_t BPicture::FlattenedSize() const {
  // The 16 bytes are the four int32 fields: version, zero, count and op size. A picture with 10 op
  // bytes and one empty sub-picture takes 26 + 16 = 42.
  size_t size = 16 + fOps.size();
  for (const auto& sub : fSubPictures) size += sub->FlattenedSize();
  return size;
}

namespace {

// Reads one container, calling itself for the sub-pictures that stand between the count and the op
// size. On failure *picture may be partly filled; AdoptUnflattened discards it.
status_t unflattenTree(BPicture* picture, Source& in, int32 depth, Budget* budget) {
  if (depth > BPicture::kMaxNesting || budget->pictures == 0) return B_BAD_DATA;
  budget->pictures--;
  int32 version, zero, count;
  status_t s;
  if ((s = in.ReadInt32(&version)) != B_OK || (s = in.ReadInt32(&zero)) != B_OK || (s = in.ReadInt32(&count)) != B_OK)
    return s;
  if (version != kPictureVersion || zero != 0) return B_BAD_DATA;
  if (count < 0 || count > BPicture::kMaxSubPictures) return B_BAD_DATA;
  for (int32 i = 0; i < count; i++) {
    BPicture sub;
    if ((s = unflattenTree(&sub, in, depth + 1, budget)) != B_OK) return s;
    picture->AddSubPicture(sub);
  }
  int32 size;
  if ((s = in.ReadInt32(&size)) != B_OK) return s;
  // Checked against what the tree has left, before space is set aside: after 500 MiB of op data
  // elsewhere in the tree, a further 13 MiB is refused although it would fit alone.
  if (size < 0 || uint64(size) > budget->bytes) return B_BAD_DATA;
  budget->bytes -= uint64(size);
  std::vector<uint8>& ops = picture->OpData();
  if ((s = in.ReadBytes(&ops, size_t(size))) != B_OK) return s;
  // Block depth starts again at 0 for each picture's ops; it is counted apart from the depth of
  // sub-pictures.
  return validateOps(ops.data(), ops.size(), 0);
}

}  // namespace

status_t BPicture::Unflatten(BDataIO* stream) {
  if (stream == nullptr) return B_BAD_VALUE;
  Source in(stream);
  BPicture result;
  result.fOps.swap(fOps);  // reuses this picture's buffer
  return AdoptUnflattened(result, readTree(&result, in));
}

status_t BPicture::Unflatten(const void* data, size_t size, size_t* used) {
  // Cleared first so that a failure reports 0 bytes. On success it may be less than size, since
  // bytes after the container are left alone.
  if (used) *used = 0;
  if (data == nullptr && size > 0) {
    *this = BPicture();
    fInitStatus = B_BAD_VALUE;
    return B_BAD_VALUE;
  }
  Source in(static_cast<const uint8*>(data), size);
  BPicture result;
  status_t s = AdoptUnflattened(result, readTree(&result, in));
  if (s == B_OK && used) *used = in.Position();
  return s;
}

status_t BPicture::AdoptUnflattened(BPicture& result, status_t s) {
  if (s != B_OK) {
    *this = BPicture();
    fInitStatus = s;
    return s;
  }
  // Swapping hands the previous contents to result, which frees them when the caller returns.
  fOps.swap(result.fOps);
  fSubPictures.swap(result.fSubPictures);
  fInitStatus = B_OK;
  return B_OK;
}

status_t BPicture::Validate() const {
  status_t s = validateOps(fOps.data(), fOps.size(), 0);
  for (const auto& sub : fSubPictures)
    if (s == B_OK) s = sub->Validate();
  return s;
}

namespace {

// Reads a positioned stream through a window of its bytes; skips past the
// window are seeks.
class WindowReader {
 public:
  explicit WindowReader(BPositionIO* stream) : fStream(stream), fAt(stream->Position()), fWindow(size_t{64} * 1024) {}

  // The stream's position after the bytes taken so far.
  off_t Position() const { return fAt; }

  // Keeps fReadFrom equal to fAt plus the unread bytes in the window. Init must have run first, as
  // it sets fReadFrom to the starting position.
  status_t Read(void* out, size_t n) {
    uint8* p = static_cast<uint8*>(out);
    while (n > 0) {
      if (fHead == fFill) {
        status_t s = refill();
        if (s != B_OK) return s;
      }
      const size_t take = std::min(n, fFill - fHead);
      std::memcpy(p, fWindow.data() + fHead, take);
      fHead += take;
      fAt += off_t(take);
      p += take;
      n -= take;
    }
    return B_OK;
  }

  status_t Skip(uint64 n) {
    const size_t inWindow = size_t(std::min<uint64>(n, fFill - fHead));
    fHead += inWindow;
    fAt += off_t(inWindow);
    n -= inWindow;
    if (n == 0) return B_OK;
    // Checked here because no byte is fetched for the skipped part. With 100 bytes in the window,
    // skipping 300 uses those up, then moves fAt and fReadFrom on by 200 and empties the window;
    // the next Read refills from there.
    if (n > uint64(fSize - fAt)) return B_BAD_DATA;  // the stream ends inside the picture
    fAt += off_t(n);
    fHead = fFill = 0;
    fReadFrom = fAt;
    return B_OK;
  }

  // Leaves the stream just past the bytes taken.
  status_t Finish() { return fStream->Seek(fAt, SEEK_SET) == fAt ? B_OK : B_IO_ERROR; }

  // Needed before Read or Skip: the size query can fail, which the constructor could not report.
  status_t Init() {
    if (fAt < 0 || fStream->GetSize(&fSize) != B_OK) return B_IO_ERROR;
    fReadFrom = fAt;
    return B_OK;
  }

 private:
  status_t refill() {
    // Reads at an explicit offset rather than at the stream's own position, which is why Finish
    // has to seek at the end.
    const ssize_t got = fStream->ReadAt(fReadFrom, fWindow.data(), fWindow.size());
    if (got < 0) return B_IO_ERROR;
    if (got == 0) return B_BAD_DATA;  // the stream ended inside the picture
    fReadFrom += got;
    fHead = 0;
    fFill = size_t(got);
    return B_OK;
  }

  BPositionIO* fStream;
  off_t fAt;
  off_t fSize = 0;
  off_t fReadFrom = 0;
  size_t fHead = 0;
  size_t fFill = 0;
  std::vector<uint8> fWindow;
};

struct CheckState {
  WindowReader& in;
  Budget budget;
  std::vector<uint8> pixels;  // one coded payload at a time
};

// The pixel payload of a DRAW_PIXELS record (`payload` bytes, the stream
// at its start), checked as its playback would take it.
status_t checkPixels(CheckState& st, uint64 payload) {
  // Eight floats and five int32 fields: 32 + 20 = 52 bytes. On success every path takes exactly
  // `payload` bytes, which checkOps relies on to find the next record.
  constexpr uint64 kHead = 52;
  if (payload < kHead) return st.in.Skip(payload);  // too short to draw; playback's own error
  uint8 head[kHead];
  status_t s = st.in.Read(head, sizeof head);
  if (s != B_OK) return s;
  float rects[8];
  int32 fields[5];
  std::memcpy(rects, head, sizeof rects);
  std::memcpy(fields, head + 32, sizeof fields);
  const int32 width = fields[0], height = fields[1], bytesPerRow = fields[2];
  const uint64 rest = payload - kHead;
  color_space plain;
  int32 pixelBytes = 0;
  bool rowRepeats = false;
  if (!PixelRunsForm(uint32(fields[3]), &plain, &pixelBytes, &rowRepeats)) return st.in.Skip(rest);
  // The coded form's playback refuses what follows; a size too large to
  // draw is skipped by it.
  for (float f : rects) {
    if (!std::isfinite(f)) return B_BAD_DATA;
  }
  if (width <= 0 || height <= 0 || width > BBitmap::kMaxDimension || height > BBitmap::kMaxDimension) return B_BAD_DATA;
  // One-bit rows are coded byte by byte.
  const int32 codedWidth = PixelRunsCodedWidth(plain, width);
  // Widened to 64 bits before multiplying. A coded width of 100 at 4 bytes per pixel needs at
  // least 400 bytes per row.
  if (int64(bytesPerRow) < int64(codedWidth) * pixelBytes) return B_BAD_DATA;
  // (The view's limit on pixels it converts.)
  if (int64(height) * bytesPerRow > kMaxDecodedPixelRuns) return st.in.Skip(rest);
  // The most a row can take: its row byte and a literal token for every pixel.
  const uint64 rowMost = 1 + uint64(codedWidth) * uint64(1 + pixelBytes);
  // Caps the buffer by what the image could need, not by what the record claims: 100 pixels of 4
  // bytes give at most 1 + 100 * 5 = 501 bytes a row, so 5010 for 10 rows.
  if (rest > rowMost * uint64(height)) return B_BAD_DATA;
  try {
    st.pixels.resize(size_t(rest));
  } catch (const std::bad_alloc&) { return B_NO_MEMORY; }
  if ((s = st.in.Read(st.pixels.data(), st.pixels.size())) != B_OK) return s;
  return DecodePixelRuns(st.pixels.data(), st.pixels.size(), codedWidth, height, bytesPerRow, pixelBytes, nullptr,
                         rowRepeats)
             ? B_OK
             : B_BAD_DATA;
}

// An op stream of `size` bytes from the stream's position, as validateOps
// checks it.
status_t checkOps(CheckState& st, uint64 size, int32 depth) {
  if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
  uint64 left = size;
  while (left >= 6) {
    uint8 head[6];
    status_t s = st.in.Read(head, sizeof head);
    if (s != B_OK) return s;
    left -= 6;
    int16 op;
    int32 payload;
    // The size field sits at offset 2, where an int32 is not aligned, so both fields are copied
    // out.
    std::memcpy(&op, head, 2);
    std::memcpy(&payload, head + 2, 4);
    if (payload < 0 || uint64(payload) > left) return B_BAD_DATA;
    if (op == B_PIC_ENTER_STATE_CHANGE || op == B_PIC_ENTER_FONT_STATE) s = checkOps(st, uint64(payload), depth + 1);
    else if (op == B_PIC_DRAW_PIXELS) s = checkPixels(st, uint64(payload));
    else s = st.in.Skip(uint64(payload));
    if (s != B_OK) return s;
    // Whichever branch ran has consumed the whole payload, including nested blocks, so `left`
    // stays in step with the reader.
    left -= uint64(payload);
  }
  return st.in.Skip(left);
}

// Mirrors unflattenTree in its order, limits and budget; a change to one needs the same change in
// the other, or a picture could pass here and then fail to load.
status_t checkTree(CheckState& st, int32 depth) {
  if (depth > BPicture::kMaxNesting || st.budget.pictures == 0) return B_BAD_DATA;
  st.budget.pictures--;
  int32 head[3];
  status_t s = st.in.Read(head, sizeof head);
  if (s != B_OK) return s;
  if (head[0] != kPictureVersion || head[1] != 0) return B_BAD_DATA;
  if (head[2] < 0 || head[2] > BPicture::kMaxSubPictures) return B_BAD_DATA;
  for (int32 i = 0; i < head[2]; i++) {
    if ((s = checkTree(st, depth + 1)) != B_OK) return s;
  }
  int32 size;
  if ((s = st.in.Read(&size, sizeof size)) != B_OK) return s;
  if (size < 0 || uint64(size) > st.budget.bytes) return B_BAD_DATA;
  st.budget.bytes -= uint64(size);
  return checkOps(st, uint64(size), 0);
}

}  // namespace

status_t BPicture::CheckFlattened(BPositionIO* stream) {
  if (stream == nullptr) return B_BAD_VALUE;
  WindowReader in(stream);
  status_t s = in.Init();
  if (s != B_OK) return s;
  CheckState st{in, Budget(), {}};
  s = checkTree(st, 0);
  return s != B_OK ? s : in.Finish();
}

namespace {

status_t skipTree(BPositionIO* stream, off_t end, int32 depth, int64* pictures) {
  // Tested before the decrement, so the 65536th picture still passes and the next one is refused.
  if (depth > BPicture::kMaxNesting || (*pictures)-- <= 0) return B_BAD_DATA;
  int32 head[3];
  const ssize_t got = stream->Read(head, sizeof head);
  if (got < 0) return B_IO_ERROR;
  if (got != ssize_t(sizeof head)) return B_BAD_DATA;
  if (head[0] != kPictureVersion || head[1] != 0 || head[2] < 0 || head[2] > BPicture::kMaxSubPictures) {
    return B_BAD_DATA;
  }
  for (int32 i = 0; i < head[2]; i++) {
    const status_t s = skipTree(stream, end, depth + 1, pictures);
    if (s != B_OK) return s;
  }
  int32 size;
  const ssize_t read = stream->Read(&size, sizeof size);
  if (read < 0) return B_IO_ERROR;
  if (read != ssize_t(sizeof size) || size < 0) return B_BAD_DATA;
  const off_t at = stream->Position();
  // A seek may succeed beyond the end of a stream, so the size is compared with the bytes that
  // remain before moving.
  if (at < 0 || off_t(size) > end - at) return B_BAD_DATA;
  return stream->Seek(at + off_t(size), SEEK_SET) < 0 ? B_IO_ERROR : B_OK;
}

}  // namespace

status_t BPicture::SkipFlattened(BPositionIO* stream) {
  if (stream == nullptr) return B_BAD_VALUE;
  off_t end = 0;
  if (stream->GetSize(&end) != B_OK) return B_IO_ERROR;
  int64 pictures = int64(kMaxPicturesInTree);
  return skipTree(stream, end, 0, &pictures);
}
