#!/usr/bin/env bash
# Checks that every C++ file git tracks follows .clang-format. On a difference it names the
# files and prints the command that formats them; exit status 1.
#   --fix   formats the files instead
# LUNEDRA_JOBS caps the files checked at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
# The tree is formatted with the clang-format of Debian 12 (version 14); other versions lay
# some constructs out differently, so with another version the check is skipped.
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--fix]" >&2
  exit 2
fi
if [ "$version" != "14" ]; then
  echo "clang-format $version is not the version 14 the tree is formatted with: format check skipped" >&2
  exit 0
fi
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P "${LUNEDRA_JOBS:-$(nproc)}" -I{} sh -c 'clang-format --dry-run --Werror "$1" > /dev/null 2>&1 || echo "$1"' _ {} | sort)
if [ "${#unformatted[@]}" -ne 0 ]; then
  echo "These files do not follow .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "Format them with: scripts/check_format.sh --fix   (or: clang-format -i <file>)" >&2
  exit 1
fi
