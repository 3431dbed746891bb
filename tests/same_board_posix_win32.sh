#!/usr/bin/env bash
# One sample board booked twice, by the POSIX door and by kovarn.exe under Wine, each with its
# own build of the stand-in transfer program: every file of the two boards must end byte for
# byte the same.
#
#   same_board_posix_win32.sh NATIVE_BUILD KOVARN_EXE STANDIN_EXE WINE_RUN...
#
# KOVARN_KEEP=1 keeps the two boards (the script names their directory).
# NATIVE_BUILD holds the POSIX kovarn, kovarn_standin and kovarn_sample; WINE_RUN is the command
# that runs a Windows program (cmake/wine-run and its Wine prefix).
set -euo pipefail
native=$1 exe=$2 standin_exe=$3
shift 3
work=$(mktemp -d)
[ -z "${KOVARN_KEEP:-}" ] || echo "boards in $work"
trap 'status=$?; [ -n "${KOVARN_KEEP:-}" ] || rm -rf "$work"; exit $status' EXIT

# A POSIX path as Windows spells it under Wine: a path on drive Z:.
windows() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

for side in posix win32; do "$native/kovarn_sample" "$work/$side" dos >/dev/null; done

(
  cd "$work/posix"
  # shellcheck disable=SC1091
  source run.env
  unset KOVARN_LAUNCHER
  # shellcheck disable=SC2086
  "$native/kovarn" $DOOR_ARGS
) >"$work/posix.out" 2>&1 || { cat "$work/posix.out"; exit 1; }

(
  cd "$work/win32"
  # shellcheck disable=SC1091
  source run.env
  # The same board, named as Windows names it; the stand-in is the Windows one, started
  # through the launcher in place of the POSIX program the sample put as BIMODEM.COM.
  export KOVARN_DRIVE_C
  KOVARN_DRIVE_C=$(windows "$KOVARN_DRIVE_C")
  export KOVARN_STANDIN_SCENARIO
  KOVARN_STANDIN_SCENARIO=$(windows "$KOVARN_STANDIN_SCENARIO")
  export KOVARN_LAUNCHER
  KOVARN_LAUNCHER=$(windows "$standin_exe")
  # shellcheck disable=SC2086
  "$@" "$exe" $DOOR_ARGS
) >"$work/win32.out" 2>&1 || { cat "$work/win32.out"; exit 1; }

status=0
for side in posix win32; do
  if ! grep -q 'Returning to Telegard!' "$work/$side.out"; then
    echo "the $side door did not end its run:"
    cat "$work/$side.out"
    status=1
  fi
done
# The console says the same (the Windows stand-in ends its own lines in CR LF).
if ! diff <(tr -d '\r' <"$work/posix.out") <(tr -d '\r' <"$work/win32.out"); then
  echo "the consoles differ"
  status=1
fi
# What the stand-in recorded of its own process, the scenario and the environment name the
# board's own directory; everything else is the board.
if ! diff -r --no-dereference -x 'seen*' -x scenario.txt -x run.env "$work/posix" "$work/win32"; then
  echo "the boards differ"
  status=1
fi
for file in $(cd "$work/posix" && find . -type f ! -name 'seen*' ! -name scenario.txt ! -name run.env | sort); do
  echo "same: $file"
done
exit $status
