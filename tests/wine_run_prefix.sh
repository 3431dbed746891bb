#!/usr/bin/env bash
# cmake/wine-run and a Wine prefix that cannot start a program (one made before the 32-bit Wine
# was installed cannot load kernel32.dll): it is made anew once, and the program then runs.
#
#   wine_run_prefix.sh WINE_RUN
#
# WINE_RUN is cmake/wine-run, run here with stand-ins for wine and wineserver first on PATH:
# the stand-in wine fails every program in a prefix that holds the file "broken", and makes a
# prefix (the file "made") when there is none.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/wine" <<'STANDIN'
#!/bin/sh
[ -f "$WINEPREFIX/made" ] || : >"$WINEPREFIX/made"
if [ -f "$WINEPREFIX/broken" ]; then
  echo "wine: could not load kernel32.dll, status c0000135" >&2
  exit 53
fi
echo "ran $*"
STANDIN
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"
export PATH="$work/bin:$PATH"
status=0
fail() { echo "FAIL: $*"; status=1; }

prefix="$work/prefix"
out=$("$1" "$prefix" program.exe one 2>&1) || fail "a new prefix: exit $?"
[ "$out" = "ran program.exe one" ] || fail "a new prefix: $out"

: >"$prefix/broken"
rm -f "$prefix/.warm"
out=$("$1" "$prefix" program.exe two 2>&1) || fail "a broken prefix: exit $?: $out"
[[ "$out" == *"cannot start a program: making it anew"* ]] || fail "a broken prefix is not said: $out"
[[ "$out" == *"ran program.exe two" ]] || fail "a broken prefix: the program did not run: $out"
[ ! -f "$prefix/broken" ] || fail "the broken prefix was kept"
[ -f "$prefix/.lock" ] || fail "the prefix's lock went with it"

out=$("$1" "$prefix" program.exe three 2>&1) || fail "the new prefix: exit $?"
[ "$out" = "ran program.exe three" ] || fail "the new prefix is made anew again: $out"
exit $status
