#!/usr/bin/env bash
# Checks the layering: every project include in a source folder names a
# folder that the folder's library may build on. Prints each breach.
#   scripts/check_layers.sh [SOURCE_DIR]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
declare -A allowed=(
  [platform]="platform"
  [util]="util platform"
  [store]="store platform"
  [dbase]="dbase util platform"
  [formats]="formats dbase store util platform"
  [terminal]="terminal util platform"
  [door]="door formats dbase store terminal util platform"
  [manager]="manager formats dbase store util platform"
  [tools]="tools formats dbase store util platform"
)
status=0
for layer in "${!allowed[@]}"; do
  dir="$root/src/$layer"
  [ -d "$dir" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    target="$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")"
    ok=0
    for a in ${allowed[$layer]}; do [ "$a" = "$target" ] && ok=1; done
    if [ "$ok" = 0 ]; then
      echo "layering: ${file#$root/} includes $target/ (src/$layer may use: ${allowed[$layer]})"
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^#include "[^/"]+/' "$dir" || true)
done
# The manager's shell is part of the manager but may use the platform only.
if [ -d "$root/src/manager/shell" ]; then
  if grep -rn --include='*.h' --include='*.cpp' -E '^#include "' "$root/src/manager/shell" |
     grep -vE '#include "(platform|manager/shell)/'; then
    echo "layering: src/manager/shell may use platform/ only"; status=1
  fi
fi
[ "$status" = 0 ] && echo "layering: every include follows the map"
exit "$status"
