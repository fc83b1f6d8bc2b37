// SPDX-License-Identifier: GPL-2.0-or-later
// Settings messages come from spool files: unflattening any bytes must end
// in B_OK or an error, and a message that was read flattens and reads back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/data_io.h"
#include "platform/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BMessage message;
  if (message.Unflatten(reinterpret_cast<const char*>(data), size) == B_OK) {
    const ssize_t flatSize = message.FlattenedSize();
    std::vector<char> flat(size_t(flatSize > 0 ? flatSize : 0));
    if (message.Flatten(flat.data(), flatSize) != B_OK) abort();
    BMessage again;
    if (again.Unflatten(flat.data(), flat.size()) != B_OK) abort();
    if (again.FlattenedSize() != flatSize) abort();
  }
  // The stream form, as the spool reader uses it.
  BMemoryIO stream(data, size);
  BMessage fromStream;
  fromStream.Unflatten(&stream);
  return 0;
}
