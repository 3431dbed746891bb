#!/bin/sh
# A node's script, started by the BBS's menu command as: bimodem.sh A @R @D @I @T @N
# One such script a node; each node has a KVCFG directory of its own.
err=/srv/bbs/logs/kovarn-node1.err
export KOVARN_DRIVE_C=/srv/dos/c      # the board's DOS drive C:
export BBS='C:\BBS'                   # where STATUS.DAT lies
export KVCFG='C:\BIMODEM\NODE1'       # this node's own Bimodem directory
# BIMODEM.COM is a DOS program: DOSBox runs it, with the caller's line in node1.conf.
export KOVARN_LAUNCHER=kovarn_dosbox
export KOVARN_DOSBOX_CONF=/srv/bbs/node1/node1.conf
# A host directory's name is spelt as it is on the disk: say so in the node's error file
# rather than end without a word.
cd /srv/dos/c/BBS || {
  echo "$(date '+%F %T') bimodem.sh: cannot enter /srv/dos/c/BBS" >>"$err"
  exit 0
}
exec kovarn "$@" 2>>"$err"
