#!/usr/bin/env bash
# Checks every manual page in man/ with mandoc's linter and, where man-db and groff are
# installed, with all of groff's warnings through man. Any message fails the check. Left out are
# mandoc's notes that a page named under SEE ALSO is not installed on this machine or not in its
# manual database: they are about the machine, and the kit's own pages are not installed where
# the check runs.
set -uo pipefail
cd "$(dirname "$0")/../.."

# Every page in man/; the build installs one for each program (it fails without one).
pages=(man/*.[1-9])
failed=0

fail() {
  echo "$1" >&2
  failed=1
}

if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed (Debian package mandoc)" >&2
  exit 1
fi

for page in "${pages[@]}"; do
  if [[ ! -f "$page" ]]; then
    fail "$page: missing"
    continue
  fi

  messages=$(mandoc -T lint "$page" 2>&1)
  level=$?
  messages=$(grep -v -e 'STYLE: referenced manual not found' -e 'outdated mandoc.db lacks' \
    <<<"$messages")
  # 1 is style notes only, 2 and more warnings and errors.
  if ((level >= 2)) || [[ -n "$messages" ]]; then
    fail "${messages:-$page: mandoc -T lint exited with $level}"
  fi

  if command -v man >/dev/null 2>&1 && command -v groff >/dev/null 2>&1; then
    messages=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
    level=$?
    if ((level != 0)) || [[ -n "$messages" ]]; then
      fail "${messages:-$page: man --warnings=w exited with $level}"
    fi
  fi
done

if ((failed)); then
  echo "manual pages: problems found" >&2
  exit 1
fi
echo "manual pages: ${#pages[@]} checked, no warnings"
