#!/usr/bin/env bash
# The includes' check catches what it claims to, in every folder it names: an include from a
# folder that is not below it, an include by "../", an include from inside a provider outside
# providers/, and a new folder of sources that no layer holds. Each is planted in a copy of the source folders, one at a time.
#
#   check_includes_test.sh SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/layers.sh"
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expect_refused() { # WHAT FILE_NAMED
  local what=$1 named=$2
  if "$here/check_includes.sh" "$scratch/tree" >"$scratch/out.txt"; then
    echo "not caught: $what" >&2
    exit 1
  fi
  grep -q "$named" "$scratch/out.txt" || {
    echo "caught, but the report does not name $named: $what" >&2
    cat "$scratch/out.txt" >&2
    exit 1
  }
}

# One copy of the source folders; each fault is planted, checked and removed again.
mkdir "$scratch/tree"
for layer in "${!below[@]}"; do cp -r "$source_dir/$layer" "$scratch/tree/"; done
"$here/check_includes.sh" "$scratch/tree" >/dev/null || { echo "the copy itself fails" >&2; exit 1; }

plant() { # FILE LINE WHAT
  local file=$scratch/tree/$1
  mkdir -p "$(dirname "$file")"
  echo "$2" >"$file"
  expect_refused "$3" "$1"
  rm -r "$file"
}

for folder in "${!below[@]}"; do
  allowed=" $folder ${below[$folder]} "
  for other in "${!below[@]}"; do
    if [[ "$allowed" != *" $other "* ]]; then
      plant "$folder/planted_upward.cpp" "#include \"$other/planted.h\"" "$folder/ including from $other/"
      break
    fi
  done
  plant "$folder/planted_climb.h" "#include \"../$folder/planted.h\"" "$folder/ including by ../"
  if [[ "$folder" != providers && "$allowed" == *" providers "* ]]; then
    plant "$folder/planted_inside.cpp" "#include \"providers/serial/serial_pc.h\"" \
      "$folder/ including from inside a provider"
  fi
done
plant newpart/f.h "int f();" "a folder of sources in no layer"
rmdir "$scratch/tree/newpart"
echo "the includes' check refuses an upward include and a ../ include in each of ${#below[@]} folders, an include from inside a provider in each folder above providers/, and a folder in no layer"
