#!/usr/bin/env bash
# Each tool's manual page and its --help name the same commands and options.
set -euo pipefail
SRC=$1 BUILD=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
status=0
for tool in kalvor kalvor-hive kalvor-media kalvor-pick; do
  page=$SRC/desktop/man/$tool.1
  man -l -Tutf8 "$page" > /dev/null 2> /tmp/man.$$ || { cat /tmp/man.$$; fail "$tool.1 does not format"; }
  [ -s /tmp/man.$$ ] && { cat /tmp/man.$$; fail "$tool.1 has formatting warnings"; }
  rm -f /tmp/man.$$
  help=$("$BUILD/bin/$tool" --help 2>&1) || fail "$tool --help failed"
  # The page as text, its "\-" as "-".
  text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
  # Options and commands the help names: --words, /SWITCHES and the first
  # word of an indented line.
  words=$( { echo "$help" | grep -oE '(^|[ [])--?[a-z][a-z-]*' | tr -d ' [' || true;
             echo "$help" | grep -oE '/[A-Z]+=?' || true;
             echo "$help" | grep -E '^  [a-z][a-z-]+ ' | awk '{print $1}' | tr -d ',' || true; } | sort -u)
  for w in $words; do
    grep -qF -- "$w" <<< "$text" || { echo "$tool: \"$w\" is in --help but not in the manual page"; status=1; }
  done
  # Options the page documents (.TP entries) are in --help.
  documented=$(grep -A1 '^\.TP' "$page" | grep -oE '^\.BI? +(\\-)+[a-z][a-z\\-]*|^\.BI? +[a-z][a-z\\-]+' |
               awk '{print $2}' | sed 's/\\-/-/g' || true)
  [ -n "$documented" ] || { echo "$tool: the manual page documents no options or commands"; status=1; }
  for w in $documented; do
    grep -qF -- "$w" <<< "$help" || { echo "$tool: \"$w\" is in the manual page but not in --help"; status=1; }
  done
done
exit $status
