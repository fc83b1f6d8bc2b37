// Placeholders for the setup entry points until their dialogs exist: each
// answers null (no settings, no printer added).
#include "platform/support_defs.h"

class BMessage;
class BNode;

extern "C" {

__attribute__((visibility("default"))) BMessage* config_page(BNode*, BMessage*) { return nullptr; }

__attribute__((visibility("default"))) BMessage* config_job(BNode*, BMessage*) { return nullptr; }

__attribute__((visibility("default"))) char* add_printer(char*) { return nullptr; }

__attribute__((visibility("default"))) BMessage* default_settings(BNode*) { return nullptr; }

}
