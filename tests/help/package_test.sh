#!/usr/bin/env bash
# The Debian package: built with CPack, its control data and contents
# checked, lintian run, and unpacked into a throwaway root from which the
# program starts.
set -euo pipefail
SRC=$1 BUILD=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
(cd "$BUILD" && cpack -G DEB -B "$T/pkg" > "$T/cpack.log" 2>&1) || { cat "$T/cpack.log"; fail "cpack"; }
deb=$(ls "$T"/pkg/kalvor_*.deb)
dpkg-deb --info "$deb" | tee "$T/info"
deps=$(grep -E '^ Depends:' "$T/info")
for d in libqt6widgets6 libqt6gui6 libicu libjpeg libgif libmpg123 qt6-qpa-plugins libqt6multimedia6 fluid-soundfont-gm mpg123; do
  grep -q "$d" <<< "$deps" || fail "the package does not depend on $d"
done
# The output modules MP3 playback opens by name come from a package it depends on.
for m in pulse alsa; do
  module=$(ls /usr/lib/*/mpg123/output_$m.so 2> /dev/null | head -1)
  [ -n "$module" ] || fail "libout123's $m module is not installed here"
  owner=$(dpkg -S "$module" | cut -d: -f1)
  grep -qE "(^|[ ,])$owner([ ,(]|\$)" <<< "${deps# Depends:}" || fail "the $m output module's package $owner is not a dependency"
done
dpkg-deb --contents "$deb" > "$T/contents"
for f in ./usr/bin/kalvor ./usr/bin/kalvor-hive ./usr/share/applications/org.kalvor.Kalvor.desktop \
         ./usr/share/metainfo/org.kalvor.Kalvor.metainfo.xml ./usr/share/mime/packages/org.kalvor.Kalvor.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.kalvor.Kalvor.svg ./usr/share/kalvor/help/hu/index.html \
         ./usr/share/man/man1/kalvor.1.gz ./usr/share/doc/kalvor/copyright; do
  grep -qE " $f\$" "$T/contents" || fail "$f is not in the package"
done
grep -qE '/usr/lib/.*kalvor/libqxmpeg.so$' "$T/contents" || fail "libqxmpeg.so is not in the package"
if command -v lintian > /dev/null; then
  lintian --no-tag-display-limit "$deb" > "$T/lintian" 2>&1 || true
  cat "$T/lintian"
  grep -E '^E: ' "$T/lintian" && fail "lintian finds errors"
fi
# Unpacked into a throwaway root, the program runs from there.
dpkg-deb -x "$deb" "$T/root"
export KALVOR_ROOT=$T/data XDG_CONFIG_HOME=$T/config
mkdir -p "$KALVOR_ROOT"
"$T/root/usr/bin/kalvor" --paths | tee "$T/paths"
grep -q "^help: $T/root/usr/share/kalvor/help/hu/index.html" "$T/paths" || fail "help not found in the unpacked root"
grep -qE "^decoder library: $T/root/usr/lib/.*kalvor/libqxmpeg.so" "$T/paths" || fail "decoder not found in the unpacked root"
grep -qE "^picture library: $T/root/usr/lib/.*kalvor/libqxgraph.so" "$T/paths" || fail "GIF library not found in the unpacked root"
for f in "$T/root/usr/bin/kalvor" "$T/root/usr/bin/kalvor-media"; do
  readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -v '\$ORIGIN' && fail "$f has a run path not relative to itself"
done
# From the unpacked root, an MP3 plays through the installed library and the
# output modules of the package's dependencies, to a sound server of the
# test's own with a null sink.
P=$T/pulse
mkdir -p "$P"
printf 'load-module module-null-sink sink_name=kalvor_null\nset-default-sink kalvor_null\nload-module module-native-protocol-unix auth-anonymous=1 socket=%s/native\n' "$P" > "$P/server.pa"
HOME=$P XDG_RUNTIME_DIR=$P XDG_CONFIG_HOME=$P pulseaudio -n -F "$P/server.pa" --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes --realtime=no --high-priority=no > "$P/log" 2>&1 &
server=$!
trap 'kill $server 2> /dev/null || true; wait $server 2> /dev/null || true; rm -rf "$T"' EXIT
for _ in $(seq 100); do [ -S "$P/native" ] && break; sleep 0.1; done
[ -S "$P/native" ] || { cat "$P/log"; fail "the test's sound server did not start"; }
PULSE_SERVER=unix:$P/native "$T/root/usr/bin/kalvor-media" play "$SRC/tests/mpeg/data/tone_44k_stereo.mp3" | tee "$T/play"
grep -qE "^played: [0-9]+ ms through $T/root/usr/lib/.*kalvor/libqxmpeg.so" "$T/play" || fail "the unpacked root plays no MP3"
# With no sound server at all it says so and does not crash.
set +e
PULSE_SERVER=unix:$P/none "$T/root/usr/bin/kalvor-media" play "$SRC/tests/mpeg/data/tone_44k_stereo.mp3" 2> "$T/none"
status=$?
set -e
[ "$status" = 2 ] || fail "without a sound server the MP3 play ended with $status"
echo "package test passed"
