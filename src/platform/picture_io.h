// SPDX-License-Identifier: GPL-2.0-or-later
// Internal: little-endian byte writer and bounds-checked reader for the
// picture op stream.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/support_defs.h"

// Turns values into the raw bytes of the op stream and back by copying their memory, which is why
// the host must be little-endian. A record is an int16 code, an int32 payload size and the
// payload. The writer appends to a vector the caller owns and fills sizes in afterwards; the
// reader walks a borrowed buffer and remembers a failure until Ok() is asked.
static_assert(std::endian::native == std::endian::little, "pictures are read and written in little-endian order");

namespace fj_gfx {

class OpWriter {
 public:
  explicit OpWriter(std::vector<uint8>* out) : fOut(out) {}
  template <typename T>
  void Put(T value) {
    uint8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    fOut->insert(fOut->end(), bytes, bytes + sizeof(T));
  }
  // clang-format off
  void PutPoint(BPoint p) { Put<float>(p.x); Put<float>(p.y); }
  void PutRect(BRect r) { Put<float>(r.left); Put<float>(r.top); Put<float>(r.right); Put<float>(r.bottom); }
  void PutColor(rgb_color c) { Put<uint8>(c.red); Put<uint8>(c.green); Put<uint8>(c.blue); Put<uint8>(c.alpha); }
  // clang-format on
  void PutBytes(const void* data, size_t n) {
    const uint8* b = static_cast<const uint8*>(data);
    fOut->insert(fOut->end(), b, b + n);
  }
  // Starts a record; returns the offset to pass to EndOp.
  size_t BeginOp(int16 op) {
    Put<int16>(op);
    size_t at = fOut->size();
    Put<int32>(0);
    return at;
  }
  // Patches the size word at `at`, leaving out its own 4 bytes: at = 2 with 22 bytes written gives
  // 16. Calling it again after more bytes were appended widens the record, which lets an open
  // block grow.
  void EndOp(size_t at) {
    int32 size = int32(fOut->size() - at - 4);
    std::memcpy(fOut->data() + at, &size, 4);
  }
  size_t Size() const { return fOut->size(); }

 private:
  std::vector<uint8>* fOut;
};

class OpReader {
 public:
  OpReader(const uint8* data, size_t size) : fData(data), fSize(size) {}
  size_t Remaining() const { return fSize - fPos; }
  bool Ok() const { return fOk; }
  template <typename T>
  T Get() {
    T value{};
    // A short read yields zero and moves to the end, so later reads fail too and one Ok() check
    // after several is enough.
    if (Remaining() < sizeof(T)) {
      fOk = false;
      fPos = fSize;
      return value;
    }
    std::memcpy(&value, fData + fPos, sizeof(T));
    fPos += sizeof(T);
    return value;
  }
  BPoint GetPoint() {
    float x = Get<float>();
    float y = Get<float>();
    return BPoint(x, y);
  }
  BRect GetRect() {
    float l = Get<float>(), t = Get<float>(), r = Get<float>(), b = Get<float>();
    return BRect(l, t, r, b);
  }
  rgb_color GetColor() {
    uint8 r = Get<uint8>(), g = Get<uint8>(), b = Get<uint8>(), a = Get<uint8>();
    return rgb_color{r, g, b, a};
  }
  const uint8* Here() const { return fData + fPos; }
  void Skip(size_t n) {
    if (n > Remaining()) {
      fOk = false;
      fPos = fSize;
    } else {
      fPos += n;
    }
  }

 private:
  const uint8* fData;
  size_t fSize;
  size_t fPos = 0;
  bool fOk = true;
};

}  // namespace fj_gfx
