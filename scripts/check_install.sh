#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks the layout: the
# programs in bin, the documents in share/doc/fenk, and fenkcheck's usage
# message on a bad command line.
#   scripts/check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/fenk-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
programs="fenk fenkfos fenkcheck"
# The manager is installed whenever the build has it.
if find "$build" -type f -name fenkmgr -perm -u+x | grep -q .; then programs="$programs fenkmgr"; fi
for p in $programs; do
  [ -x "$prefix/bin/$p" ] || { echo "install: bin/$p missing"; status=1; }
done
for d in README.md sysop-guide.md terminal.md door.md; do
  [ -f "$prefix/share/doc/fenk/$d" ] || { echo "install: share/doc/fenk/$d missing"; status=1; }
done
if [ -x "$prefix/bin/fenkcheck" ]; then
  set +e
  "$prefix/bin/fenkcheck" --bogus 2>"$prefix/usage.txt" >/dev/null
  code=$?
  set -e
  [ "$code" = 2 ] && grep -q '^usage: fenkcheck' "$prefix/usage.txt" ||
    { echo "install: fenkcheck --bogus gave $code without its usage"; status=1; }
fi
[ "$status" = 0 ] && echo "install: the layout is complete"
exit "$status"
