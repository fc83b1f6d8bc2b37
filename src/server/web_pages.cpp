#include "server/web_pages.h"

namespace ferljet::server {

void AddWebPages(pappl_system_t*) {}

}  // namespace ferljet::server
