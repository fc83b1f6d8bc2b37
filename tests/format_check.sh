#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every tracked C++ source is laid out as .clang-format says.
#   format_check.sh SOURCE_DIR
# Skips outside a git checkout (a source package has no list of tracked files).
set -euo pipefail
cd "$1"
git rev-parse --is-inside-work-tree > /dev/null 2>&1 || { echo "SKIP: not a git checkout"; exit 77; }
if ! out=$(scripts/format --check); then
  echo "not laid out as .clang-format says (run scripts/format):" >&2
  echo "$out" >&2
  exit 1
fi
echo "every source file is laid out as .clang-format says"
