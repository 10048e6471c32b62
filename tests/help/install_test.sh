#!/usr/bin/env bash
# Installs the build into a temporary prefix, hides the build folder from the
# installed programs and starts them from there: each must find its
# libraries, language file, help and demo in the installation.
set -euo pipefail
SRC=$1 BUILD=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$T/inst" > "$T/install.log"
P=$T/inst
for f in bin/kalvor bin/kalvor-hive bin/kalvor-media bin/kalvor-pick \
         share/kalvor/Kalvor2_ENG.lng share/kalvor/help/contexts.txt share/kalvor/help/hu/index.html \
         share/kalvor/help/en/index.html share/kalvor/help/en/img/main.png share/kalvor/demo/Kalvor.kap \
         share/kalvor/demo/media/dallam.wav share/applications/org.kalvor.Kalvor.desktop \
         share/metainfo/org.kalvor.Kalvor.metainfo.xml share/mime/packages/org.kalvor.Kalvor.xml \
         share/icons/hicolor/scalable/apps/org.kalvor.Kalvor.svg share/icons/hicolor/48x48/apps/org.kalvor.Kalvor.png \
         share/man/man1/kalvor-hive.1.gz share/man/man1/kalvor-media.1.gz share/man/man1/kalvor-pick.1.gz; do
  [ -e "$P/$f" ] || fail "$f is not installed"
done
LIBDIR=$(dirname "$(find "$P" -name libqxmpeg.so -print -quit)")
[ -n "$LIBDIR" ] && [ -f "$LIBDIR/libqxgraph.so" ] || fail "the libraries are not installed together"
case "$LIBDIR" in */kalvor) ;; *) fail "the libraries are not in their private folder: $LIBDIR" ;; esac
# No installed file points back into the build.
for f in "$P"/bin/* "$LIBDIR"/*.so; do
  if readelf -d "$f" | grep -E 'RPATH|RUNPATH' | grep -q "$BUILD"; then fail "$f searches the build folder"; fi
done
# The demo's label catalogue belongs to whoever builds the demo, not to the installation.
[ ! -e "$P/share/kalvor/demo/CDS.cat" ] || fail "a label catalogue is installed with the demo"

# The installed program, moved away from where it was installed, run from
# elsewhere with no library path: it must find everything relative to itself
# (the run paths were checked above not to lead into the build).
mv "$P" "$T/moved"
P=$T/moved
LIBDIR=${LIBDIR/$T\/inst/$P}
cd "$T"
export KALVOR_ROOT=$T/root XDG_CONFIG_HOME=$T/config XDG_RUNTIME_DIR=$T/run
mkdir -p "$KALVOR_ROOT" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset LD_LIBRARY_PATH

check_paths() {  # language, expected language file
  printf '[General]\nLanguageID=%s\n' "$1" > "$P/bin/kalvor.ini"
  # Without any display: the printed answers need no screen, and say nothing on stderr.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$P/bin/kalvor" --paths > "$T/paths" 2> "$T/paths.err" ||
    { cat "$T/paths" "$T/paths.err"; fail "kalvor --paths failed"; }
  [ ! -s "$T/paths.err" ] || { cat "$T/paths.err"; fail "kalvor --paths wrote to stderr"; }
  cat "$T/paths"
  grep -qx "language file: $2" "$T/paths" || fail "language file for $1"
  grep -qx "decoder library: $LIBDIR/libqxmpeg.so" "$T/paths" || fail "decoder library"
  grep -qx "picture library: $LIBDIR/libqxgraph.so" "$T/paths" || fail "picture library"
  grep -qx "help: $P/share/kalvor/help/$3/index.html" "$T/paths" || fail "help for $1"
}
check_paths ENG "$P/share/kalvor/Kalvor2_ENG.lng" en
check_paths HUN "(none)" hu

# The window itself comes up on the installed demo hive and keeps running
# until it is stopped.
printf '[General]\nLanguageID=ENG\n' > "$P/bin/kalvor.ini"
set +e
timeout 8 "$P/bin/kalvor" /NOSPLASH "$P/share/kalvor/demo/Kalvor.kap" > "$T/run.log" 2>&1
rc=$?
set -e
cat "$T/run.log"
[ $rc -eq 124 ] || fail "the installed program ended by itself with $rc"
grep -q "error while loading shared libraries" "$T/run.log" && fail "a library is missing"

# The first start with an empty home: the user's own demo opens with its
# items listed, its label leads to the copied sources.
H=$T/home
mkdir -p "$H"
set +e
env -u KALVOR_ROOT -u XDG_DATA_HOME HOME="$H" XDG_CONFIG_HOME="$H/.config" \
  timeout 8 "$P/bin/kalvor" /NOSPLASH > "$T/first.log" 2>&1
rc=$?
set -e
[ $rc -eq 124 ] || { cat "$T/first.log"; fail "the first start ended by itself with $rc"; }
[ ! -s "$T/first.log" ] || { cat "$T/first.log"; fail "the first start wrote to stderr"; }
D=$H/.local/share/Kalvor
[ -f "$D/Minta/Kalvor.kap" ] && [ -f "$D/Minta/Kalvor.klg" ] || fail "no demo copy in the user's data folder"
[ -w "$D/Minta/Kalvor.kap" ] || fail "the demo copy is not the user's to change"
grep -rqs "DefaultKAP=$D/Minta/Kalvor.kap" "$H/.config" || fail "the demo copy did not become the default hive"
"$P/bin/kalvor-hive" labels --root "$D" | tee "$T/labels" | grep -q "$D/Minta/media/" || { cat "$T/labels"; fail "label Minta does not lead to the copy"; }
[ -f "$D/Minta/media/kepek/balaton.jpg" ] || fail "the demo's sources were not copied"

# The tools run from the installation too.
"$P/bin/kalvor-hive" demo "$T/demo" --root "$T/root" > /dev/null || fail "installed kalvor-hive demo"
"$P/bin/kalvor-hive" search "$T/demo/Kalvor.kap" --method keyword nyár | grep -q "Balaton-part" || fail "installed search"
"$P/bin/kalvor-media" info "$P/share/kalvor/demo/media/kepek/erdo.gif" | grep -qi gif || fail "installed kalvor-media reads a GIF"
echo "install test passed"
