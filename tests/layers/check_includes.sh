#!/usr/bin/env bash
# Each folder of the kit includes only from itself and from the layers below it; the programs,
# tests and benchmarks may include from any. Prints every include that points up and fails.
set -euo pipefail
cd "$1"
declare -A below=(
  [base]=""
  [pc_facts]=""
  [pc]="pc_facts base"
  [core]="pc_facts base"
  [providers]="core pc pc_facts base"
  [console]="core pc_facts base"
  [terminal]="console core pc_facts base"
  [record]="pc_facts base"
)
status=0
for folder in "${!below[@]}"; do
  allowed=" $folder ${below[$folder]} "
  while IFS=: read -r file line text; do
    included=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    if [[ "$allowed" != *" $included "* ]]; then
      echo "$file:$line: $folder/ includes from $included/, a layer above it"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$folder" --include='*.cpp' --include='*.h' || true)
done
exit $status
