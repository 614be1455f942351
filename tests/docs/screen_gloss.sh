#!/usr/bin/env bash
# Every text that the screen programs write, as their sources spell it, is glossed in
# docs/screens.md: each quoted piece of a WriteText or ChoosePort call and each maker's notice
# stands in the first column of the gloss's table.
#
#   screen_gloss.sh SOURCE_DIR
set -euo pipefail
cd "$1"
sources=(station/main.cpp thermo/main.cpp fixture/main.cpp calentry/main.cpp
  console/program_screens.cpp console/program_screens.h console/port_menu.cpp)
table=$(awk '/^## What the texts say$/ { on = 1; next } on && /^## / { exit } on' docs/screens.md |
  grep -E '^\| `' | cut -d'|' -f2)
[[ -n "$table" ]] || { echo "docs/screens.md has no gloss of the screen texts" >&2; exit 1; }

texts=$( {
  grep -hoE '(WriteText|ChoosePort)\([^;]*' "${sources[@]}"
  grep -hE 'MAKER_NOTICE = ' "${sources[@]}"
} | grep -oE '"[^"]+"' | tr -d '"' | sed -E 's/^ +| +$//g' | grep -E '[A-Za-z]' | sort -u)
[[ -n "$texts" ]] || { echo "no screen text found in ${sources[*]}" >&2; exit 1; }

missing=0
while IFS= read -r text; do
  grep -qF -- "$text" <<<"$table" || { echo "docs/screens.md does not gloss \"$text\"" >&2; missing=1; }
done <<<"$texts"
((missing == 0)) || exit 1
echo "docs/screens.md glosses every text of the screens"
