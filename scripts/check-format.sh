#!/usr/bin/env bash
# Checks every C++ source against .clang-format: shows each place that would
# change and fails if there is one. With --fix, rewrites the files instead.
#   scripts/check-format.sh [--fix] [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format missing (scripts/install-deps.sh)" >&2; exit 1; }
mode=(--dry-run -Werror)
if [ "${1:-}" = "--fix" ]; then
  mode=(-i)
  shift
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Every folder but build output and git's own.
  mapfile -t files < <(find . \( -path ./build -o -path ./.git \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print | sed 's|^\./||' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C++ sources found" >&2; exit 1; }
clang-format --style=file "${mode[@]}" "${files[@]}"
[ "${mode[0]}" = "-i" ] || echo "check-format: ${#files[@]} files formatted as .clang-format says"
