#!/usr/bin/env bash
# Each production folder of the kit includes only from itself and from the layers below it
# (layers.sh); tests and benchmarks may include from any. Prints every include that points up,
# every include that climbs out of its folder with "../", every include from inside a provider's
# own folder outside providers/ (but for the one header layers.sh gives a folder), and every
# folder of sources that layers.sh does not place, and fails on any of them.
#
#   check_includes.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/layers.sh"
cd "$1"
status=0
for dir in */; do
  folder=${dir%/}
  [[ " $not_layers " == *" $folder "* || "$folder" == build* ]] && continue
  [[ -v below[$folder] ]] && continue
  source_file=$(find "$folder" -name '*.cpp' -o -name '*.h' | head -1)
  if [[ -n "$source_file" ]]; then
    echo "$source_file: in $folder/, a folder that tests/layers/layers.sh places in no layer"
    status=1
  fi
done
for folder in "${!below[@]}"; do
  allowed=" $folder ${below[$folder]} "
  while IFS=: read -r file line text; do
    [[ "$text" =~ ^#include\ \"([a-z_]+)/ ]]
    included=${BASH_REMATCH[1]}
    if [[ "$allowed" != *" $included "* ]]; then
      echo "$file:$line: $folder/ includes from $included/, which it may not: not a layer below it"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$folder" --include='*.cpp' --include='*.h' || true)
  while IFS=: read -r file line text; do
    echo "$file:$line: an include by \"../\"; name the folder from the source root instead"
    status=1
  done < <(grep -rnE '^#include "\.\./' "$folder" --include='*.cpp' --include='*.h' || true)
  [[ "$folder" == providers ]] && continue
  while IFS=: read -r file line text; do
    [[ "$text" =~ ^#include\ \"([^\"]+)\" ]]
    header=${BASH_REMATCH[1]}
    [[ "$header" == "${provider_face[$folder]:-}" ]] && continue
    echo "$file:$line: $folder/ includes $header from inside a provider; providers/provider.h is its face"
    status=1
  done < <(grep -rnE '^#include "providers/[a-z_]+/' "$folder" --include='*.cpp' --include='*.h' || true)
done
exit $status
