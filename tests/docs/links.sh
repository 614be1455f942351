#!/usr/bin/env bash
# Every relative link of the given Markdown files leads somewhere: its file exists, and its
# anchor, if any, is a heading of the Markdown file it names (as the heading's id is made:
# lower case, punctuation dropped, spaces as hyphens). Links inside code are not links.
#
#   links.sh FILE.md ...
set -euo pipefail

# The ids of a Markdown file's headings, one a line.
heading_ids() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//; s/`//g' | tr '[:upper:]' '[:lower:]' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# The link targets of a Markdown file, outside fenced and indented code and inline code.
link_targets() {
  # shellcheck disable=SC2016 # the backquotes of inline code, not a command
  awk '/^```/ { fenced = !fenced; next } !fenced && !/^    / { print }' "$1" |
    sed -E 's/`[^`]*`//g' | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//' || true
}

broken=0
for md in "$@"; do
  dir=$(dirname "$md")
  while read -r target; do
    [[ -n "$target" ]] || continue
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    anchor=
    [[ "$target" == *"#"* ]] && anchor=${target#*#}
    file=$md
    [[ -n "$path" ]] && file="$dir/$path"
    if [[ ! -e "$file" ]]; then
      echo "$md: the link ($target) names $path, which does not exist" >&2
      broken=1
    elif [[ -n "$anchor" ]]; then
      if [[ "$file" != *.md ]]; then
        echo "$md: the link ($target) names a place in $path, which has no headings" >&2
        broken=1
      elif ! heading_ids "$file" | grep -qxF -- "$anchor"; then
        echo "$md: the link ($target) names #$anchor, which is no heading of ${path:-$md}" >&2
        broken=1
      fi
    fi
  done < <(link_targets "$md")
done
((broken == 0)) || exit 1
echo "every link of $# files leads somewhere"
