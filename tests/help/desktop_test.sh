#!/usr/bin/env bash
# The launcher, the AppStream metadata and the file types as installed.
set -euo pipefail
SRC=$1 BUILD=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
D=$SRC/desktop
out=$(desktop-file-validate "$D/org.kalvor.Kalvor.desktop" 2>&1) || { echo "$out"; fail "desktop-file-validate"; }
echo "$out" | grep -E "error|warning" && fail "the launcher has errors or warnings"
grep -q '^Name=Kalvor' "$D/org.kalvor.Kalvor.desktop" || fail "no English name"
grep -q '^GenericName\[hu\]=' "$D/org.kalvor.Kalvor.desktop" || fail "no Hungarian name"
grep -q '^Categories=Education;' "$D/org.kalvor.Kalvor.desktop" || fail "not under Education"
grep -q '^Exec=kalvor %f' "$D/org.kalvor.Kalvor.desktop" || fail "the launcher does not pass the file"
appstreamcli validate --no-net --pedantic "$D/org.kalvor.Kalvor.metainfo.xml" || fail "appstreamcli validate"

# The file types: a shared-mime-info database built from the installed
# definition knows both extensions and the launcher claims both types.
mkdir -p "$T/mime/packages"
cp "$D/org.kalvor.Kalvor.mime.xml" "$T/mime/packages/org.kalvor.Kalvor.xml"
update-mime-database "$T/mime"
grep -q 'application/x-kalvor-hive:\*\.kap' "$T/mime/globs" || fail ".kap is not known"
grep -q 'application/x-kalvor-list:\*\.klg' "$T/mime/globs" || fail ".klg is not known"
for t in application/x-kalvor-hive application/x-kalvor-list; do
  grep -q "MimeType=.*$t;" "$D/org.kalvor.Kalvor.desktop" || fail "the launcher does not open $t"
done
# The launcher goes into the desktop database under its types.
mkdir -p "$T/apps"
cp "$D/org.kalvor.Kalvor.desktop" "$T/apps/"
update-desktop-database "$T/apps"
grep -q 'application/x-kalvor-hive=org.kalvor.Kalvor.desktop' "$T/apps/mimeinfo.cache" || fail "no MIME association"
# The icon's bitmap sizes are drawn, and drawn from the SVG (not empty).
for s in 16 32 48 256; do
  f=$BUILD/icons/${s}x${s}/apps/org.kalvor.Kalvor.png
  [ -s "$f" ] || fail "no ${s}px icon"
  file "$f" | grep -q "$s x $s" || fail "the ${s}px icon has another size"
done
echo "desktop test passed"
