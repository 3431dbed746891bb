#!/usr/bin/env bash
# The door's demo: lays out a sample BBS, runs the door there with the stand-in transfer
# program (two uploads, one of them aborted, two downloads) and shows what changed.
#
#   tools/demo.sh BUILD_DIR
#
# BUILD_DIR holds kovarn, kovarn_standin, kovarn_inspect and kovarn_sample; the sample BBS is
# laid out anew under BUILD_DIR/demo/ each time: dos/ with DOS names and a drive mapping,
# host/ with host paths, dosbox/, the DOS board again with the DOS stand-in (standin.com) as
# BIMODEM.COM under DOSBox through kovarn_dosbox, and node/, the same board with the BBS itself
# under DOSBox (KOVARN.COM and kovarn_node), when DOSBox is installed.
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
demo="$build/demo"
inspect="$build/kovarn_inspect"
rm -rf "$demo"
mkdir -p "$demo"

section() { printf '\n=== %s\n' "$*"; }

# What kovarn_inspect shows before the run, to set beside what it shows after it.
snapshot() {
  local out=$1
  mkdir -p "$out"
  for dir in "$HOST_DATA"*.DIR; do
    "$inspect" dir "$dir" >"$out/$(basename "$dir")"
  done
  "$inspect" user "$HOST_DATA/USER.LST" 2 >"$out/USER.LST"
  "$inspect" zlog "$HOST_DATA/ZLOG.DAT" >"$out/ZLOG.DAT"
  cp "$HOST_CONFIG/BIMODEM.CFG" "$out/BIMODEM.CFG"
  # Whole lines only: the door cuts an end-of-file mark behind the last one before it appends.
  tr -cd '\n' <"$HOST_BBS/SYSOP.LOG" | wc -c >"$out/SYSOP.LOG.lines"
}

# Lines that differ, marked "was" and "now"; a new entry shows as "now" only.
changes() {
  diff --old-line-format='  was: %L' --new-line-format='  now: %L' --unchanged-line-format='' \
    "$1" "$2" || true
}

# A text field shown without the blanks that fill it to its width (BIMODEM.CFG's receive
# directories are stored padded to 79 characters).
unfilled() { sed -E "s/ +'\$/'/"; }

path_files() { (cd "$HOST_CONFIG" && ls -- *.PTH *.OLD 2>/dev/null | tr '\n' ' ') || true; }

# Why the DOSBox board cannot run here; nothing when it can.
dosbox_missing() {
  local dosbox=${KOVARN_DOSBOX:-dosbox}
  command -v "$dosbox" >/dev/null || { echo "DOSBox ($dosbox) is not installed"; return; }
  [ -f "$build/kvload.com" ] && [ -f "$build/standin.com" ] && [ -f "$build/kovarn.com" ] ||
    echo "the DOS programs were not assembled (nasm was not found)"
}

# A board under DOSBox: the node's DOSBox settings, whose autoexec stands in for the BBS and
# runs the menu command, the DOS screen kept in SCREEN.TXT.
node_settings() {
  cat <<CONF
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1=disabled
[autoexec]
set BBS=$BBS
set KVCFG=$KVCFG
c:
cd \BBS
KOVARN.COM $DOOR_ARGS > SCREEN.TXT
exit
CONF
}

run_bbs() {
  local style=$1 root="$demo/$1" layout=$1
  [ "$style" = dosbox ] || [ "$style" = node ] && layout=dos
  # Where the DOS stand-in writes what it got: its current directory.
  local standin_dir
  "$build/kovarn_sample" "$root" "$layout" >/dev/null
  # shellcheck disable=SC1091
  source "$root/run.env"

  section "Sample BBS with $2"
  grep -E '^export (BBS|KVCFG|KOVARN_DRIVE_C)=' "$root/run.env" | sed 's/^export /  /'
  printf '  command line:'
  # shellcheck disable=SC2086
  printf " '%s'" $DOOR_ARGS
  printf '\n'
  if [ "$style" = dos ]; then
    # The transfer program is found where the door looks for it, as BIMODEM.COM: the sample
    # put the stand-in there.
    unset KOVARN_LAUNCHER
  elif [ "$style" = node ]; then
    # The BBS itself under DOSBox: its menu command runs KOVARN.COM, the door's DOS half, and the
    # node runner started that DOSBox, runs the door and hands the transfer program back to it.
    rm -f "$HOST_CONFIG/BIMODEM.COM"
    cp "$build/standin.com" "$HOST_CONFIG/BIMODEM.COM"
    cp "$build/kovarn.com" "$HOST_BBS/KOVARN.COM"
    mkdir -p "$root/c/spool/node1"
    node_settings >"$root/node1.conf"
    unset KOVARN_LAUNCHER
    echo "  node script: kovarn_node --spool $root/c/spool/node1 --headless -- dosbox -conf node1.conf"
    echo "  menu command in DOSBox: KOVARN.COM $DOOR_ARGS"
    echo "  BIMODEM.COM: the DOS stand-in (one upload, FROMDOS.ZIP, and one download)"
  elif [ "$style" = dosbox ]; then
    # A DOS program as BIMODEM.COM, run under DOSBox by the launcher that ships with the door.
    rm -f "$HOST_CONFIG/BIMODEM.COM"
    cp "$build/standin.com" "$HOST_CONFIG/BIMODEM.COM"
    export KOVARN_LAUNCHER="$build/kovarn_dosbox"
    echo "  KOVARN_LAUNCHER=$KOVARN_LAUNCHER"
    echo "  BIMODEM.COM: the DOS stand-in (one upload, FROMDOS.ZIP, and one download)"
  else
    # The transfer program is run through the launcher, as a DOS program under an emulator
    # would be: the launcher's words, then the program's host path and the command text.
    export KOVARN_LAUNCHER="$build/kovarn_standin"
    echo "  KOVARN_LAUNCHER=$KOVARN_LAUNCHER"
  fi

  snapshot "$root/before"
  local path_files_before
  path_files_before=$(path_files)
  local status=0
  if [ "$style" = node ]; then
    section "The door runs (the DOS screen: KOVARN.COM's output in DOSBox)"
    (cd "$root" && "$build/kovarn_node" --spool "$root/c/spool/node1" --headless -- \
      "${KOVARN_DOSBOX:-dosbox}" -conf "$root/node1.conf") >/dev/null || status=$?
    tr -d '\r' <"$HOST_BBS/SCREEN.TXT" | sed 's/^/  | /'
    local left
    left=$(ls -A "$root/c/spool/node1")
    echo " The spool afterwards: ${left:-empty}"
  else
    section "The door runs (console)"
    # shellcheck disable=SC2086
    (cd "$root" && "$build/kovarn" $DOOR_ARGS) | tr -d '\r' | sed 's/^/  | /' || status=$?
  fi
  snapshot "$root/after"

  section "What changed"
  for dir in "$root"/after/*.DIR; do
    echo " $(basename "$dir"):"
    changes "$root/before/$(basename "$dir")" "$dir"
  done
  echo " USER.LST, the caller (record 2):"
  changes "$root/before/USER.LST" "$root/after/USER.LST"
  # The points, from STATUS.DAT's settings: an entry is worth its kilobytes divided by the
  # kilobytes per point; the uploader is credited that times the credit factor, a download costs it.
  local credit
  credit=$("$inspect" status "$HOST_BBS/STATUS.DAT" | sed -n 's/.*upload credit factor \([0-9]*\), KB per point \([0-9]*\).*/\1 \2/p')
  read -r factor per_point <<<"$credit"
  echo "  (points: a new entry is worth its kilobytes / $per_point, the kilobytes per point of"
  echo "  STATUS.DAT; the caller's point credit rises by that times the upload credit factor,"
  echo "  $factor, and falls by the points of each file downloaded)"
  echo " ZLOG.DAT:"
  changes "$root/before/ZLOG.DAT" "$root/after/ZLOG.DAT"
  echo " SYSOP.LOG, the new lines ({3}{n} is a colour mark):"
  "$inspect" log "$HOST_BBS/SYSOP.LOG" | tail -n +"$(($(cat "$root/before/SYSOP.LOG.lines") + 1))"
  echo " BIMODEM.CFG, as the transfer program saw it while it ran:"
  standin_dir=$HOST_CONFIG
  [ "$style" = node ] && standin_dir=$HOST_BBS
  if [ "$style" = dosbox ] || [ "$style" = node ]; then
    "$inspect" cfg "$standin_dir/STANDIN.CFG" | unfilled
    echo " The command text as the DOS program received it (^P is the byte 16):"
    echo "  $(sed 's/\x10/^P/' "$standin_dir/STANDIN.TAL")"
  else
    "$inspect" cfg "$root/seen.cfg" | unfilled
  fi
  if cmp -s "$root/before/BIMODEM.CFG" "$root/after/BIMODEM.CFG"; then
    echo " BIMODEM.CFG afterwards: put back as it was"
  else
    echo " BIMODEM.CFG afterwards: NOT as it was" >&2
    status=1
  fi
  echo " Path files before: $path_files_before"
  [ "$style" = dosbox ] || [ "$style" = node ] ||
    echo " Path files while it ran: $(tr '\n' ' ' <"$root/seen.pth")"
  echo " Path files after: $(path_files)"
  echo " Transfer log as the door read it:"
  "$inspect" bilog "$HOST_CONFIG/BILOG.BIN" | sed 's/^/  /'

  # The demo is also a smoke test: the door must have booked the completed upload.
  local upload="NEWGAME .ZIP"
  [ "$style" = dosbox ] || [ "$style" = node ] && upload="FROMDOS .ZIP"
  grep -q "$upload" "$root/after/UPLOADS.DIR" || { echo "demo: upload not booked" >&2; status=1; }
  return "$status"
}

run_bbs dos "DOS paths and a drive mapping (KOVARN_DRIVE_C)"
run_bbs host "host paths"
missing=$(dosbox_missing)
if [ -z "$missing" ]; then
  run_bbs dosbox "DOS paths, the DOS stand-in under DOSBox (kovarn_dosbox)"
  run_bbs node "the BBS under DOSBox: KOVARN.COM, the door's DOS half, and the node runner (kovarn_node)"
else
  section "Sample BBS with the DOS stand-in under DOSBox: skipped"
  echo "  $missing; install it (Debian: apt-get install dosbox nasm) to run this board too."
fi
echo
echo "The sample BBSes stay under $demo for a closer look with $inspect."
