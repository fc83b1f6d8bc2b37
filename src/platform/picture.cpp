// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/data_io.h"
#include "platform/picture_io.h"

namespace {

// Reads, writes, copies and checks BPicture trees. Input goes through Source, which hides whether
// the bytes come from a buffer or a stream, into the recursive unflattenTree, which fills a
// temporary picture while one Budget counts down for the whole tree. AdoptUnflattened then swaps
// that result in, or leaves an empty picture holding the error. Output has two routes, FlattenInto
// for memory and flattenTo for streams, and both must emit the same bytes, with sub-pictures ahead
// of their parent's op data. validateOps checks the framing of records, not what their payloads
// mean.
constexpr int32 kPictureVersion = 2;
constexpr uint32 kMaxPicturesInTree = 1u << 16;

// Reads exactly n bytes from a buffer or a stream.
class Source {
 public:
  Source(const uint8* data, size_t size) : fData(data), fSize(data ? size : 0) {}
  explicit Source(BDataIO* stream) : fStream(stream) {
    // A positioned stream tells how much is left, so a size it can hold may
    // be reserved at once.
    if (auto* positioned = dynamic_cast<BPositionIO*>(stream)) {
      off_t size = 0;
      const off_t at = positioned->Position();
      // Counted from the position at construction, where fPos is 0, so ReadBytes can compare the
      // two.
      if (at >= 0 && positioned->GetSize(&size) == B_OK && size >= at) fStreamLeft = uint64(size - at);
    }
  }

  status_t Read(void* out, size_t n) {
    if (fStream == nullptr) {
      // fPos never passes fSize, so this subtraction cannot wrap, whereas fPos + n could.
      if (fSize - fPos < n) return B_BAD_DATA;
      std::memcpy(out, fData + fPos, n);
      fPos += n;
      return B_OK;
    }
    uint8* p = static_cast<uint8*>(out);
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
    if (fStreamLeft != kUnknown && fPos <= fStreamLeft && n <= fStreamLeft - fPos)
      out->reserve(n);
    // One buffer serves all calls on a thread; each chunk is copied out before the next read
    // overwrites it.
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
  static constexpr uint64 kUnknown = ~uint64(0);
  const uint8* fData = nullptr;
  size_t fSize = 0;
  BDataIO* fStream = nullptr;
  uint64 fStreamLeft = kUnknown;
  size_t fPos = 0;
};

struct Budget {
  uint64 bytes = BPicture::kMaxTotalBytes;
  uint32 pictures = kMaxPicturesInTree;
};

// Checks that the records of an op stream, and of the blocks nested in it,
// stay inside their sizes.
status_t validateOps(const uint8* data, size_t size, int32 depth) {
  // The outermost ops have depth 0, so 16 blocks inside each other pass and a seventeenth is
  // refused.
  if (depth > BPicture::kMaxNesting) return B_BAD_DATA;
  fj_gfx::OpReader r(data, size);
  // A record header takes 6 bytes, an int16 op and an int32 size. One to five bytes left at the
  // end are ignored.
  while (r.Remaining() >= 6) {
    int16 op = r.Get<int16>();
    int32 payload = r.Get<int32>();
    if (payload < 0 || size_t(payload) > r.Remaining()) return B_BAD_DATA;
    if (op == B_PIC_ENTER_STATE_CHANGE || op == B_PIC_ENTER_FONT_STATE) {
      // The block is checked against its own payload size, so a nested record cannot run on into
      // the record after the block.
      status_t s = validateOps(r.Here(), size_t(payload), depth + 1);
      if (s != B_OK) return s;
    }
    r.Skip(size_t(payload));
  }
  return B_OK;
}

status_t unflattenTree(BPicture* picture, Source& in, int32 depth, Budget* budget);

// A whole tree from the start of in, within one budget.
status_t readTree(BPicture* picture, Source& in) {
  Budget budget;
  try {
    return unflattenTree(picture, in, 0, &budget);
  } catch (const std::bad_alloc&) {
    return B_NO_MEMORY;
  }
}

}  // namespace

BPicture::BPicture() = default;

BPicture::BPicture(const void* flattened, size_t size) {
  fInitStatus = Unflatten(flattened, size, nullptr);
}

BPicture::BPicture(const BPicture& other) : fInitStatus(other.fInitStatus), fOps(other.fOps) {
  for (const auto& sub : other.fSubPictures) fSubPictures.push_back(std::make_unique<BPicture>(*sub));
}

BPicture& BPicture::operator=(const BPicture& other) {
  if (this != &other) {
    // Everything that can throw happens in this copy, so a failed allocation leaves the picture as
    // it was.
    BPicture copy(other);
    fInitStatus = copy.fInitStatus;
    fOps.swap(copy.fOps);
    fSubPictures.swap(copy.fSubPictures);
  }
  return *this;
}

BPicture::~BPicture() = default;

const BPicture* BPicture::SubPictureAt(int32 index) const {
  return index >= 0 && index < CountSubPictures() ? fSubPictures[size_t(index)].get() : nullptr;
}

int32 BPicture::AddSubPicture(const BPicture& picture) {
  // The deep copy is finished before the list grows, so a picture may even be added to itself.
  fSubPictures.push_back(std::make_unique<BPicture>(picture));
  return CountSubPictures() - 1;
}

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
    // A write of zero bytes counts as an error; otherwise this loop would not end.
    if (wrote <= 0) return wrote < 0 ? status_t(wrote) : B_IO_ERROR;
    p += wrote;
    n -= size_t(wrote);
  }
  return B_OK;
}

// Headers and small op streams gather in *pending; large op data goes to the
// stream as it stands rather than being copied once more.
status_t flattenTo(const BPicture& picture, BDataIO* stream, std::vector<uint8>* pending) {
  constexpr size_t kWriteDirectly = 64 * 1024;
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
  // B_OK here can mean that bytes still wait in *pending, so the outermost caller has to write the
  // rest.
  if (ops.size() < kWriteDirectly) {
    w.PutBytes(ops.data(), ops.size());
    return B_OK;
  }
  // Pending bytes must go first: they hold the size word that precedes these ops.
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
  // The 16 bytes are the four int32 fields: version, zero, count and op size. With 38 op bytes and
  // no sub-pictures the result is 54.
  size_t size = 16 + fOps.size();
  for (const auto& sub : fSubPictures) size += sub->FlattenedSize();
  return size;
}

namespace {

status_t unflattenTree(BPicture* picture, Source& in, int32 depth, Budget* budget) {
  if (depth > BPicture::kMaxNesting || budget->pictures == 0) return B_BAD_DATA;
  // The root counts too, so the limit covers the pictures of the whole tree, however they are
  // nested.
  budget->pictures--;
  int32 version, zero, count;
  status_t s;
  if ((s = in.ReadInt32(&version)) != B_OK || (s = in.ReadInt32(&zero)) != B_OK ||
      (s = in.ReadInt32(&count)) != B_OK)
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
  // The size is charged before any byte is read, so sizes that add up to more than the tree's
  // limit fail without an allocation.
  if (size < 0 || uint64(size) > budget->bytes) return B_BAD_DATA;
  budget->bytes -= uint64(size);
  std::vector<uint8>& ops = picture->OpData();
  if ((s = in.ReadBytes(&ops, size_t(size))) != B_OK) return s;
  // Block depth starts again at 0, because blocks and sub-pictures are limited separately.
  return validateOps(ops.data(), ops.size(), 0);
}

}  // namespace

status_t BPicture::Unflatten(BDataIO* stream) {
  if (stream == nullptr) return B_BAD_VALUE;
  Source in(stream);
  BPicture result;
  // If reading fails early, result still holds the old ops, but AdoptUnflattened then discards
  // them along with the old sub-pictures.
  result.fOps.swap(fOps);  // reuses this picture's buffer
  return AdoptUnflattened(result, readTree(&result, in));
}

status_t BPicture::Unflatten(const void* data, size_t size, size_t* used) {
  if (used) *used = 0;
  if (data == nullptr && size > 0) {
    *this = BPicture();
    fInitStatus = B_BAD_VALUE;
    return B_BAD_VALUE;
  }
  Source in(static_cast<const uint8*>(data), size);
  BPicture result;
  status_t s = AdoptUnflattened(result, readTree(&result, in));
  // Bytes after the container are no error; *used tells the caller where they begin, and stays 0
  // on failure.
  if (s == B_OK && used) *used = in.Position();
  return s;
}

status_t BPicture::AdoptUnflattened(BPicture& result, status_t s) {
  if (s != B_OK) {
    *this = BPicture();
    fInitStatus = s;
    return s;
  }
  // The previous contents move into result and are freed with it.
  fOps.swap(result.fOps);
  fSubPictures.swap(result.fSubPictures);
  fInitStatus = B_OK;
  return B_OK;
}

status_t BPicture::Validate() const {
  status_t s = validateOps(fOps.data(), fOps.size(), 0);
  // The first error is kept and the remaining sub-pictures are not checked.
  for (const auto& sub : fSubPictures)
    if (s == B_OK) s = sub->Validate();
  return s;
}
