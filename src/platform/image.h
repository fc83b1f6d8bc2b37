// SPDX-License-Identifier: GPL-2.0-or-later
// Add-on images of the platform stand-in over the dynamic loader.
#pragma once

#include "platform/support_defs.h"

enum image_type {
  B_APP_IMAGE = 1,
  B_LIBRARY_IMAGE,
  B_ADD_ON_IMAGE,
  B_SYSTEM_IMAGE,
};

enum : int32 {
  B_SYMBOL_TYPE_DATA = 0x1,
  B_SYMBOL_TYPE_TEXT = 0x2,
  B_SYMBOL_TYPE_ANY = 0x5,
};

constexpr int32 B_CURRENT_TEAM = 0;
constexpr int32 MAXPATHLEN_IMAGE = 1024;

struct image_info {
  image_id id;
  image_type type;
  int32 sequence;
  int32 init_order;
  void* init_routine;
  void* term_routine;
  dev_t device;
  ino_t node;
  char name[MAXPATHLEN_IMAGE];  // the image file's full path
  void* text;
  void* data;
  int32 text_size;
  int32 data_size;
};

// A relative path is taken against the working folder (never searched for
// in the library path). Returns the image id or a negative status.
image_id load_add_on(const char* path);
status_t unload_add_on(image_id image);
// Looks the symbol up in that image only (not in the libraries it pulls
// in); symbolType B_SYMBOL_TYPE_DATA / _TEXT must match the symbol's kind.
status_t get_image_symbol(image_id image, const char* name, int32 symbolType, void** location);
// Walks the process's loaded images, the program first; *cookie starts at
// 0. B_BAD_VALUE after the last.
status_t get_next_image_info(team_id team, int32* cookie, image_info* info);
status_t get_image_info(image_id image, image_info* info);
