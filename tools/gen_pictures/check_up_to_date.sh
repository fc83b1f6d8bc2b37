#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The committed pictures and application resources are what gen_pictures
# draws: regenerates them into a temporary folder and compares file by file.
#   check_up_to_date.sh GEN_PICTURES RESOURCES_DIR
set -euo pipefail
GEN=$1
RESOURCES=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# Font caches outlive the program; not a leak of the generator's.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$GEN" "$T" >"$T.log" 2>&1 || { cat "$T.log"; rm -f "$T.log"; exit 1; }
rm -f "$T.log"
count=0
bad=0
while IFS= read -r -d '' file; do
  rel=${file#"$T"/}
  count=$((count + 1))
  if ! cmp -s "$file" "$RESOURCES/$rel"; then
    echo "FAIL: resources/$rel is not what gen_pictures draws (regenerate: cmake --build BUILD --target regenerate_pictures)" >&2
    bad=1
  fi
done < <(find "$T" -type f -print0)
[ "$count" -gt 0 ] || { echo "FAIL: gen_pictures wrote nothing" >&2; exit 1; }
[ "$bad" -eq 0 ] && echo "gen_pictures: $count files up to date"
exit "$bad"
