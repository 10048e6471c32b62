#!/usr/bin/env bash
# Serves a GlusterFS volume on this machine, mounts it twice (two clients, as
# two machines would), and runs the shared-volume store test across the two
# mounts: with the volume's and the mounts' defaults, then with the client
# settings that ask the server for names and contents each time; between
# them, on the client setting known to lose writes (quick-read without the
# metadata cache, time-outs 0), kalvor-hive must refuse to write and leave
# the hive as it was.
# Exit 77 (skipped) where the daemon, FUSE or root rights are not there.
# Usage: shared_volume.sh STORE_TESTS_BINARY [KALVOR_HIVE_BINARY]
set -u
BIN=$1
HIVE=${2:-}
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to serve and mount a volume"
command -v glusterd >/dev/null && command -v mount.glusterfs >/dev/null || skip "glusterfs-server and glusterfs-client are not installed"
[ -c /dev/fuse ] || skip "no /dev/fuse"

WORK=$(mktemp -d /tmp/kalvor-gluster-XXXXXX)
VOL=kalvortest$$
HOST=$(hostname)
STARTED=""
cleanup() {
  for m in "$WORK/a" "$WORK/b"; do mountpoint -q "$m" && umount -l "$m"; done
  gluster --mode=script volume stop "$VOL" force >/dev/null 2>&1
  gluster --mode=script volume delete "$VOL" >/dev/null 2>&1
  [ -n "$STARTED" ] && pkill -f "glusterd -N --log-file=$WORK" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/brick" "$WORK/a" "$WORK/b"

if ! gluster --mode=script volume list >/dev/null 2>&1; then
  glusterd -N --log-file="$WORK/glusterd.log" &
  STARTED=1
  for _ in $(seq 50); do gluster --mode=script volume list >/dev/null 2>&1 && break; sleep 0.2; done
  gluster --mode=script volume list >/dev/null 2>&1 || skip "glusterd does not start here"
fi
timeout 60 gluster --mode=script volume create "$VOL" "$HOST:$WORK/brick" force >/dev/null || skip "cannot create a volume"
timeout 60 gluster --mode=script volume start "$VOL" >/dev/null || skip "cannot start the volume"

status=0
fail() { echo "FAILED: $*"; status=1; }
# A hive made on the defaults, for the refusal below.
seed() {
  [ -n "$HIVE" ] || return 0
  "$HIVE" create "$WORK/a/kept.kap" >/dev/null || fail "cannot create the hive to keep"
  printf '#NAME\nPA0010001\n$DENOM\nkept\n' | "$HIVE" put "$WORK/a/kept.kap" >/dev/null || fail "cannot store the record to keep"
}
refused() {
  [ -n "$HIVE" ] || return 0
  local before after out
  before=$(cd "$WORK/b" && md5sum kept.* | sort)
  for cmd in put "delete PA0010001" pack reindex; do
    set -- $cmd
    out=$(printf '#NAME\nPA0010002\n' | "$HIVE" "$1" "$WORK/a/kept.kap" "${@:2}" 2>&1) && fail "$cmd was not refused"
    case $out in *"gluster volume set VOLUME performance.quick-read off"*) ;; *) fail "$cmd: no safe setting named: $out" ;; esac
  done
  "$HIVE" create "$WORK/a/new.kap" >/dev/null 2>&1 && fail "create was not refused"
  ls "$WORK/b" | grep -q '^new\.' && fail "a refused create left files: $(ls "$WORK/b")"
  after=$(cd "$WORK/b" && md5sum kept.* | sort)
  [ "$before" = "$after" ] || fail "the hive changed: $before / $after"
  "$HIVE" get "$WORK/b/kept.kap" PA0010001 | grep -q '^kept' || fail "the hive cannot be read there"
  echo "refused: put, delete, pack, reindex, create; the hive unchanged and readable"
}
run() {  # run NAME MOUNT_OPTIONS NAMES_KEPT(1: the clients answer names from caches) [STEP]
  local name=$1 opts=$2 kept=$3 step=${4:-}
  for m in "$WORK/a" "$WORK/b"; do
    timeout 60 mount -t glusterfs ${opts:+-o "$opts"} "$HOST:/$VOL" "$m" || skip "cannot mount the volume (FUSE not allowed?)"
  done
  echo "== $name"
  if [ "$kept" != refused ]; then
    KALVOR_SHARED_MOUNTS="$WORK/a:$WORK/b" KALVOR_SHARED_NAMES_KEPT=$kept timeout 300 "$BIN" --gtest_filter='SharedVolume.*' || status=1
  fi
  [ -n "$step" ] && $step
  umount "$WORK/a" "$WORK/b"
}
# A volume and mounts as they come: the clients keep names, attributes and
# small files' contents cached for a second.
run "defaults" "" 1 seed
# Without the clients' metadata cache and with names and attributes asked of
# the server each time, quick-read's cached contents lose other clients'
# writes: the store only reads there.
gluster --mode=script volume set "$VOL" performance.stat-prefetch off >/dev/null
run "quick-read without the metadata cache" "attribute-timeout=0,entry-timeout=0" refused refused
# Settings a school's server may already have (README, "Shared hives"): the
# clients' metadata cache and the volume's caches of file contents off,
# names and attributes asked of the server each time.
for o in performance.quick-read performance.io-cache; do
  gluster --mode=script volume set "$VOL" "$o" off >/dev/null
done
run "content caches off" "attribute-timeout=0,entry-timeout=0" 0
exit $status
