#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file says its licence in its header: C++ sources, build
# files and scripts carry the SPDX line within their first lines.
#   licence_scan.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=0
while IFS= read -r -d '' f; do
  if ! head -n 5 "$f" | grep 'SPDX-License-Identifier: GPL-2.0-or-later' >/dev/null; then
    echo "no SPDX licence line: $f" >&2
    missing=1
  fi
done < <(find src tools tests bench fuzz scripts cmake data -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' -o -name '*.sh' -o -name '*.py' -o -name 'CMakeLists.txt' \
              -o -path 'scripts/*' \) -not -path '*/golden/*' -print0; printf '%s\0' CMakeLists.txt Makefile .ci/run)
[ "$missing" -eq 0 ] && echo "every source file carries its licence line"
