// SPDX-License-Identifier: GPL-2.0-or-later
// Support types of the platform stand-in: integer types, status codes,
// four-character type codes, BPoint, BRect, rgb_color and debugger().
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Defines the vocabulary of the platform layer: fixed-width integer names, ids, status and type
// codes, and small value types for colours, points and rectangles. Statuses are plain int32
// numbers with B_OK at zero and the failures below it, grouped by their offset from one base, and
// a further range carries errno values unchanged. Rectangles are stored as floats with inclusive
// right and bottom edges, which decides how extents, hit tests and overlaps are computed.
typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef int32 status_t;
typedef uint32 type_code;
typedef int64 bigtime_t;
typedef int32 sem_id;
typedef int32 thread_id;
typedef int32 image_id;
typedef int32 team_id;
typedef int32 port_id;

// 'abcd' as a u32, first character most significant.
constexpr uint32 FourCC(const char (&s)[5]) {
  return (uint32(uint8(s[0])) << 24) | (uint32(uint8(s[1])) << 16) | (uint32(uint8(s[2])) << 8) | uint32(uint8(s[3]));
}

// Status codes (values follow the platform's numbering).
enum : status_t {
  B_OK = 0,
  B_NO_ERROR = 0,
  B_ERROR = -1,
  // Starting at the lowest int32 keeps the codes built from it negative, because their offsets are
  // small.
  B_GENERAL_ERROR_BASE = INT32_MIN,
  B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0,
  B_IO_ERROR = B_GENERAL_ERROR_BASE + 1,
  B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2,
  B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3,
  B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4,
  B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5,
  B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6,
  B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7,
  B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8,
  B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9,
  B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10,
  B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11,
  B_CANCELED = B_GENERAL_ERROR_BASE + 12,
  B_NO_INIT = B_GENERAL_ERROR_BASE + 13,
  B_BUSY = B_GENERAL_ERROR_BASE + 14,
  B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15,
  B_BAD_SEM_ID = B_GENERAL_ERROR_BASE + 0x2000 + 0,
  B_BAD_THREAD_ID = B_GENERAL_ERROR_BASE + 0x3000 + 1,
  B_ENTRY_NOT_FOUND = B_GENERAL_ERROR_BASE + 0x6000 + 3,
  B_FILE_ERROR = B_GENERAL_ERROR_BASE + 0x6000 + 0,
  B_BUFFER_OVERFLOW = B_GENERAL_ERROR_BASE + 0x4000 + 41,
  B_FILE_EXISTS = B_GENERAL_ERROR_BASE + 0x6000 + 2,
  B_NOT_A_MESSAGE = B_GENERAL_ERROR_BASE + 0x1000 + 5,
  B_BAD_DATA = B_GENERAL_ERROR_BASE + 0x1000 + 10,
  B_BAD_HANDLER = B_GENERAL_ERROR_BASE + 0x1000 + 3,
  B_LAUNCH_FAILED = B_GENERAL_ERROR_BASE + 0x1000 + 6,
  B_BAD_PORT_ID = B_GENERAL_ERROR_BASE + 0x1000 + 0x200,
  B_BAD_IMAGE_ID = B_GENERAL_ERROR_BASE + 0x1000 + 0x300,
  B_MISSING_SYMBOL = B_GENERAL_ERROR_BASE + 0x1000 + 0x302,
  B_NOT_AN_EXECUTABLE = B_GENERAL_ERROR_BASE + 0x1000 + 0x301,
  B_NAME_TOO_LONG = B_GENERAL_ERROR_BASE + 0x6000 + 4,
  B_NOT_A_DIRECTORY = B_GENERAL_ERROR_BASE + 0x6000 + 5,
  B_DIRECTORY_NOT_EMPTY = B_GENERAL_ERROR_BASE + 0x6000 + 6,
  B_DEVICE_FULL = B_GENERAL_ERROR_BASE + 0x6000 + 7,
  B_READ_ONLY_DEVICE = B_GENERAL_ERROR_BASE + 0x6000 + 8,
  B_IS_A_DIRECTORY = B_GENERAL_ERROR_BASE + 0x6000 + 9,
  B_LINK_LIMIT = B_GENERAL_ERROR_BASE + 0x6000 + 12,
  // Lies inside the POSIX range defined below, at offset 95, so B_IS_POSIX_ERROR is true for it as
  // well.
  B_NOT_SUPPORTED = B_GENERAL_ERROR_BASE + 0x7000 + 95,
};

// The platform status that corresponds to an errno value.
status_t errno_to_status(int err);

// Statuses that carry an errno value as it is (as the platform numbers its
// POSIX errors), for streams whose callers need the exact reason.
constexpr status_t B_POSIX_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x7000;
// err has to lie between 1 and 0xFFF for B_IS_POSIX_ERROR to recognise the result.
constexpr status_t B_FROM_POSIX_ERROR(int err) { return B_POSIX_ERROR_BASE + err; }
// Both ends are exclusive: the base itself would stand for errno 0, which is no error.
constexpr bool B_IS_POSIX_ERROR(status_t s) { return s > B_POSIX_ERROR_BASE && s < B_POSIX_ERROR_BASE + 0x1000; }

// A short lower-case text for a status ("no space left on device"), for
// messages that name the reason of a failure.
const char* status_text(status_t status);
// The errno value a status stands for (a POSIX error, or one of the
// platform's errors that has one); 0 for any other status.
int status_errno(status_t status);

// Type codes.
enum : type_code {
  B_ANY_TYPE = FourCC("ANYT"),
  B_ASCII_TYPE = FourCC("TEXT"),
  B_BOOL_TYPE = FourCC("BOOL"),
  B_DOUBLE_TYPE = FourCC("DBLE"),
  B_FLOAT_TYPE = FourCC("FLOT"),
  B_INT8_TYPE = FourCC("BYTE"),
  B_INT16_TYPE = FourCC("SHRT"),
  B_INT32_TYPE = FourCC("LONG"),
  B_INT64_TYPE = FourCC("LLNG"),
  B_UINT8_TYPE = FourCC("UBYT"),
  B_UINT16_TYPE = FourCC("USHT"),
  B_UINT32_TYPE = FourCC("ULNG"),
  B_UINT64_TYPE = FourCC("ULLG"),
  B_MESSAGE_TYPE = FourCC("MSGG"),
  B_POINT_TYPE = FourCC("BPNT"),
  B_RECT_TYPE = FourCC("RECT"),
  B_RGB_COLOR_TYPE = FourCC("RGBC"),
  B_RAW_TYPE = FourCC("RAWT"),
  B_REF_TYPE = FourCC("RREF"),
  B_STRING_TYPE = FourCC("CSTR"),
};

// Alpha takes part in the comparison, so two colours that differ only in opacity are unequal.
struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;
  bool operator==(const rgb_color& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
  bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

class BPoint {
 public:
  float x = 0;
  float y = 0;
  constexpr BPoint() = default;
  constexpr BPoint(float px, float py) : x(px), y(py) {}
  void Set(float px, float py) {
    x = px;
    y = py;
  }
  BPoint operator+(const BPoint& o) const { return BPoint(x + o.x, y + o.y); }
  BPoint operator-(const BPoint& o) const { return BPoint(x - o.x, y - o.y); }
  BPoint& operator+=(const BPoint& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  BPoint& operator-=(const BPoint& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const BPoint& o) const { return !(*this == o); }
};

// Inclusive coordinates: a rect spans right - left + 1 pixels at integer
// coordinates; (0, 0, -1, -1) is the invalid rect.
class BRect {
 public:
  float left = 0;
  float top = 0;
  float right = -1;
  float bottom = -1;
  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  constexpr BRect(BPoint lt, BPoint rb) : left(lt.x), top(lt.y), right(rb.x), bottom(rb.y) {}
  void Set(float l, float t, float r, float b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  int32 IntegerWidth() const;
  int32 IntegerHeight() const;
  bool IsValid() const { return left <= right && top <= bottom; }
  BPoint LeftTop() const { return BPoint(left, top); }
  BPoint RightBottom() const { return BPoint(right, bottom); }
  BPoint LeftBottom() const { return BPoint(left, bottom); }
  BPoint RightTop() const { return BPoint(right, top); }
  // clang-format off
  void OffsetBy(float dx, float dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void OffsetTo(float x, float y) { right += x - left; bottom += y - top; left = x; top = y; }
  void InsetBy(float dx, float dy) { left += dx; right -= dx; top += dy; bottom -= dy; }
  // clang-format on
  bool Contains(BPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  bool Intersects(const BRect& r) const {
    return IsValid() && r.IsValid() && !(r.left > right || r.right < left || r.top > bottom || r.bottom < top);
  }
  BRect operator&(const BRect& r) const;  // intersection
  BRect operator|(const BRect& r) const;  // union
  bool operator==(const BRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const BRect& o) const { return !(*this == o); }
};

inline int32 BRect::IntegerWidth() const { return int32(right - left + 0.999999f); }
inline int32 BRect::IntegerHeight() const { return int32(bottom - top + 0.999999f); }
inline BRect BRect::operator&(const BRect& r) const {
  return BRect(left > r.left ? left : r.left, top > r.top ? top : r.top, right < r.right ? right : r.right,
               bottom < r.bottom ? bottom : r.bottom);
}
inline BRect BRect::operator|(const BRect& r) const {
  return BRect(left < r.left ? left : r.left, top < r.top ? top : r.top, right > r.right ? right : r.right,
               bottom > r.bottom ? bottom : r.bottom);
}

// Stops the process with a message: for broken invariants only.
[[noreturn]] void debugger(const char* message);

// Assertion that names the violated expression; for programming errors only.
#define FJ_ASSERT(expr) ((expr) ? (void)0 : ::fj_assert_failed(#expr, __FILE__, __LINE__))
[[noreturn]] void fj_assert_failed(const char* expr, const char* file, int line);
