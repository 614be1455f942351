#!/usr/bin/env bash
# The README's contents list its sections: every "##" heading, and every "###" heading of a
# section whose subsections the contents list at all (the steps of a section may stay out, as
# long as all of them do). An entry must name a heading that is there.
#
#   contents.sh README.md
set -euo pipefail
readme=$1

id() { sed -E 's/`//g' | tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'; }

listed=$(awk '/^## Contents$/ { on = 1; next } on && /^## / { exit } on' "$readme" |
  grep -oE '\]\(#[^)]+\)' | sed -E 's/^\]\(#//; s/\)$//')
[[ -n "$listed" ]] || { echo "$readme has no contents" >&2; exit 1; }

missing=0
parent=
declare -A parent_listed=() sub_ids=()
while IFS= read -r heading; do
  level=${heading%% *}
  ident=$(id <<<"${heading#* }")
  [[ "$ident" == contents ]] && continue
  if [[ "$level" == "##" ]]; then
    parent=$ident
    grep -qxF -- "$ident" <<<"$listed" || { echo "the contents lack the section '${heading#* }'" >&2; missing=1; }
  else
    sub_ids[$parent]+="$ident"$'\n'
    grep -qxF -- "$ident" <<<"$listed" && parent_listed[$parent]=1
  fi
done < <(grep -E '^###? ' "$readme")
for p in "${!parent_listed[@]}"; do
  while read -r ident; do
    [[ -z "$ident" ]] || grep -qxF -- "$ident" <<<"$listed" ||
      { echo "the contents list subsections of '$p' but not '$ident'" >&2; missing=1; }
  done <<<"${sub_ids[$p]}"
done
all=$(grep -E '^###? ' "$readme" | sed -E 's/^#+ //' | id)
while read -r ident; do
  grep -qxF -- "$ident" <<<"$all" || { echo "the contents name '#$ident', which is no heading" >&2; missing=1; }
done <<<"$listed"
((missing == 0)) || exit 1
echo "the contents list all $(wc -l <<<"$listed") sections"
