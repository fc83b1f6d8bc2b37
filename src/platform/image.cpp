// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/image.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Loads add-ons with dlopen and gives them, and the objects already in the process, integer ids
// for symbol lookup, information and unloading. One table under one mutex holds every id; ids
// count up from 1 and are not reused. load_add_on enters its image at once, while other objects
// get an id only when get_next_image_info reaches them, so get_image_info and get_image_symbol
// cannot find them before that walk.
struct Image {
  void* handle = nullptr;
  std::string path;
  bool addOn = false;  // loaded by load_add_on; unload_add_on closes it
  int32 sequence = 0;
};

struct ImageTable {
  std::mutex mutex;
  std::map<image_id, Image> images;
  std::map<std::string, image_id> byPath;  // images found by the walk
  image_id next = 1;
  int32 sequence = 0;
};

// The table is never destroyed, so code that runs during exit can still use it.
ImageTable& Images() {
  static ImageTable* table = new ImageTable;
  return *table;
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink adds no null, so the length comes from its result; a failure gives an empty path.
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

struct LoadedObject {
  std::string name;  // as the loader has it; "" for the program
  ElfW(Addr) base;
};

int CollectObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* list = static_cast<std::vector<LoadedObject>*>(data);
  list->push_back({info->dlpi_name ? info->dlpi_name : "", info->dlpi_addr});
  // Any other value would stop the walk over the loaded objects.
  return 0;
}

// The caller holds the table's mutex, since image refers to an entry of the map.
void FillInfo(image_id id, const Image& image, image_info* info) {
  std::memset(info, 0, sizeof(*info));
  info->id = id;
  info->type = image.addOn ? B_ADD_ON_IMAGE : image.path == ProgramPath() ? B_APP_IMAGE : B_LIBRARY_IMAGE;
  info->sequence = image.sequence;
  info->init_order = image.sequence;
  std::snprintf(info->name, sizeof(info->name), "%s", image.path.c_str());
  struct stat st;
  if (::stat(image.path.c_str(), &st) == 0) {
    info->device = st.st_dev;
    info->node = st.st_ino;
  } else {
    info->device = -1;
    info->node = -1;
  }
}

}  // namespace

image_id load_add_on(const char* path) {
  if (!path || !path[0]) return B_BAD_VALUE;
  // A bare name would be searched for in the library path; take it as the
  // file in the working folder instead.
  std::string file = std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return B_ENTRY_NOT_FOUND;
  if (!S_ISREG(st.st_mode)) return B_NOT_AN_EXECUTABLE;
  // Runs before the mutex is taken: the library's constructors run inside dlopen and may call back
  // into these functions, which would deadlock.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return B_NOT_AN_EXECUTABLE;
  ImageTable& t = Images();
  std::lock_guard<std::mutex> guard(t.mutex);
  image_id id = t.next++;
  // The resolved path is what get_next_image_info compares, so the walk recognises this image
  // however the caller spelled its path.
  char* real = ::realpath(file.c_str(), nullptr);
  Image image{handle, real ? real : file, true, ++t.sequence};
  std::free(real);
  t.images.emplace(id, std::move(image));
  return id;
}

// The entry goes first and the library after it, outside the mutex: other threads can no longer
// find the id, and the library's destructors may call back here. Ids from the walk are refused.
status_t unload_add_on(image_id id) {
  void* handle;
  {
    ImageTable& t = Images();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.images.find(id);
    if (it == t.images.end() || !it->second.addOn) return B_BAD_IMAGE_ID;
    handle = it->second.handle;
    t.images.erase(it);
  }
  return ::dlclose(handle) == 0 ? B_OK : B_ERROR;
}

status_t get_image_symbol(image_id id, const char* name, int32 symbolType, void** location) {
  if (!name || !location) return B_BAD_VALUE;
  void* handle;
  {
    ImageTable& t = Images();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.images.find(id);
    if (it == t.images.end()) return B_BAD_IMAGE_ID;
    handle = it->second.handle;
  }
  ::dlerror();
  void* address = ::dlsym(handle, name);
  if (!address || ::dlerror()) return B_MISSING_SYMBOL;
  // dlsym also searches the libraries the image pulls in; only a symbol
  // defined by the image itself counts.
  struct link_map* own = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || !own) return B_MISSING_SYMBOL;
  Dl_info info;
  void* extra = nullptr;
  // The address must lie in the image's own link map. Asking an add-on for malloc finds the C
  // library's, which differs, so the symbol counts as missing.
  if (!::dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) || extra != own) return B_MISSING_SYMBOL;
  void* symbol = nullptr;
  // The type is checked only when the loader can name the symbol's table entry; without one the
  // address is accepted.
  if (symbolType != B_SYMBOL_TYPE_ANY && ::dladdr1(address, &info, &symbol, RTLD_DL_SYMENT) && symbol) {
    unsigned kind = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(symbol)->st_info);
    bool isText = kind == STT_FUNC || kind == STT_GNU_IFUNC;
    bool isData = kind == STT_OBJECT || kind == STT_COMMON || kind == STT_TLS;
    if (symbolType == B_SYMBOL_TYPE_TEXT && !isText) return B_MISSING_SYMBOL;
    if (symbolType == B_SYMBOL_TYPE_DATA && !isData) return B_MISSING_SYMBOL;
  }
  *location = address;
  return B_OK;
}

// The cookie is an index into the loader's list, 0 at the start and moved past each object
// returned. The list is read anew on every call, so loading or unloading between calls can shift
// it. The end of the list is reported as B_BAD_VALUE.
status_t get_next_image_info(team_id team, int32* cookie, image_info* info) {
  if (!cookie || !info || *cookie < 0) return B_BAD_VALUE;
  if (team != B_CURRENT_TEAM && team != getpid()) return B_BAD_VALUE;
  std::vector<LoadedObject> objects;
  dl_iterate_phdr(CollectObject, &objects);
  for (size_t index = size_t(*cookie); index < objects.size(); ++index) {
    const LoadedObject& object = objects[index];
    bool program = object.name.empty();
    // The kernel's vDSO has no file.
    if (!program && object.name.rfind("linux-vdso", 0) == 0) continue;
    if (!program && object.name[0] != '/' && object.name.find('/') == std::string::npos) continue;
    std::string path = program ? ProgramPath() : object.name;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real) {
      path = real;
      std::free(real);
    }
    ImageTable& t = Images();
    std::unique_lock<std::mutex> lock(t.mutex);
    image_id id = -1;
    // Matching by path lets a file loaded as an add-on keep its add-on id.
    for (const auto& [known, image] : t.images)
      if (image.path == path) {
        id = known;
        break;
      }
    if (id < 0) {
      // Not loaded by us: take a reference of our own so the id stays valid.
      lock.unlock();
      // RTLD_NOLOAD gives a handle only if the object is still loaded; null means it went away
      // after the list was taken, and it is skipped.
      void* handle = program ? ::dlopen(nullptr, RTLD_LAZY) : ::dlopen(object.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
      lock.lock();
      if (!handle) continue;
      // Another thread may have entered the same path while the mutex was free. Its id is used
      // then, and the extra reference is given back.
      auto known = t.byPath.find(path);
      if (known != t.byPath.end()) {
        id = known->second;
        ::dlclose(handle);
      } else {
        id = t.next++;
        t.images.emplace(id, Image{handle, path, false, ++t.sequence});
        t.byPath.emplace(path, id);
      }
    }
    FillInfo(id, t.images[id], info);
    *cookie = int32(index + 1);
    return B_OK;
  }
  return B_BAD_VALUE;
}

status_t get_image_info(image_id id, image_info* info) {
  if (!info) return B_BAD_VALUE;
  ImageTable& t = Images();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.images.find(id);
  if (it == t.images.end()) return B_BAD_IMAGE_ID;
  FillInfo(it->first, it->second, info);
  return B_OK;
}
