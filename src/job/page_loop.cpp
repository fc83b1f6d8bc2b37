// Page and copy loop: walks the pages of every copy in print order.
#include "job/print_drv.h"

int32 TPrintDrv::doAllPagesOfAllCopies(BFile*, print_file_header&) { return 0; }
