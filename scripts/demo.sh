#!/usr/bin/env bash
# Builds the door and starts it in local mode on a demo home directory.
#   scripts/demo.sh            build, refresh ./demo-home, run fenk there
#   scripts/demo.sh --fossil   the same with fenkfos
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
prog=fenk
[ "${1:-}" = "--fossil" ] && prog=fenkfos
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target fenk fenkfos fenkdemo
# The demo databases are rewritten each time, so the demo always starts the same.
build/src/door/demo/fenkdemo demo-home
cd demo-home
# No DORINFO1.DEF here: the door runs as a local sysop session.
FENK="$PWD" exec "../build/src/door/app/$prog"
