#!/usr/bin/env bash
# The gnuplot recipe of examples/temperature.gp, run as its comment gives it, in a folder with a
# day of sensorlog's records and no display: it must draw a PNG, with the local time of the zone
# given, and say nothing. The README's copy of the command, which names the installed recipe, is
# run the same way.
#
#   gnuplot_recipe.sh EXAMPLES_DIR README.md
set -euo pipefail
examples=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/temperature.gp" "$work/"
sed -n '/^#   tz=/,/temperature\.gp$/p' "$examples/temperature.gp" | sed 's/^#   //' >"$work/recipe.sh"
grep -q gnuplot "$work/recipe.sh"

# A day and a half of minute records with the new columns, a gap without a signal among them.
{
  echo "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,count_check"
  for ((minute = 0; minute < 2160; ++minute)); do
    stamp=$(date -u -d "@$((1798000000 + minute * 60))" +%Y-%m-%dT%H:%M:%S.000Z)
    if ((minute % 500 == 7)); then
      echo "$stamp,COM1,0,,11,5.5,19.8,no-signal,,1,ok"
    else
      echo "$stamp,COM1,1050,$((minute % 30)).00,11,5.5,19.8,ok,,1,ok"
    fi
  done
} >"$work/weather.csv"

# Runs the recipe script given and checks that it drew a PNG and said nothing.
draw() {
  rm -f "$work/weather.png"
  said=$(cd "$work" && env -u DISPLAY TZ=Europe/Prague bash "$1" 2>&1)
  if [[ -n "$said" ]]; then
    echo "$2: gnuplot said: $said" >&2
    exit 1
  fi
  [[ "$(head -c 8 "$work/weather.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
    { echo "$2: weather.png is no PNG" >&2; exit 1; }
  echo "$2 drew weather.png, $(stat -c %s "$work/weather.png") bytes"
}
draw "$work/recipe.sh" "the recipe's own command"

sed -n '/^    tz=/,/temperature\.gp$/p' "$readme" | sed 's/^    //' |
  sed "s|/usr/share/doc/sensorkit/temperature.gp|$work/temperature.gp|" >"$work/readme-recipe.sh"
grep -qF "$work/temperature.gp" "$work/readme-recipe.sh" ||
  { echo "the README shows no gnuplot command with the installed temperature.gp" >&2; exit 1; }
draw "$work/readme-recipe.sh" "the README's command"
