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

# The download search goes through the *.DIR files in the order the host lists them, and its
# console lines follow that order. Wine lists a directory sorted without regard to case; the
# POSIX door sees the file system's own order (creation order on ext4's small directories, its
# reverse on tmpfs). So the POSIX board's *.DIR files are made again in the order that lists
# them as Wine does.
data="$work/posix/c/bbs/data"
listed() { find "$data" -mindepth 1 -maxdepth 1 -iname '*.dir' -printf '%f\n'; }
mapfile -t wanted < <(listed | sort -f)
for attempt in forward reverse; do
  [ "$(listed)" != "$(printf '%s\n' "${wanted[@]}")" ] || break
  order=("${wanted[@]}")
  if [ $attempt = reverse ]; then mapfile -t order < <(printf '%s\n' "${wanted[@]}" | tac); fi
  aside=$(mktemp -d -p "$work")
  for name in "${order[@]}"; do mv "$data/$name" "$aside/"; done
  for name in "${order[@]}"; do mv "$aside/$name" "$data/"; done
  rmdir "$aside"
done
if [ "$(listed)" != "$(printf '%s\n' "${wanted[@]}")" ]; then
  echo "the POSIX board's *.DIR files cannot be listed in Wine's order here ($(listed | tr '\n' ' '))"
  exit 1
fi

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
# The console says the same, byte for byte; only the stand-in's own lines end in CR LF on
# Windows, as a Windows program's lines do, and the two doors' standard-error lines may be
# stamped a second apart.
unstamp() { sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} kovarn\[/(stamp) kovarn[/' "$1"; }
if ! diff <(unstamp "$work/posix.out" | cat -A) \
    <(unstamp "$work/win32.out" | sed 's/^\(standin: .*\)\r$/\1/' | cat -A); then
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
