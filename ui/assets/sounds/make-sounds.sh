#!/usr/bin/env bash
# Makes the thirteen board sound takes from nothing but SoX (Debian package "sox"):
# every take is a mix of short synthesised knocks (two sine partials and a touch of noise,
# dying away fast) placed at fixed times. The output is deterministic (sox -R), so running
# this again gives the same files. Usage: ./make-sounds.sh (writes the .wav files beside it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
command -v sox >/dev/null || { echo "sox is needed: apt-get install sox" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
format=(-r 48000 -b 24 -c 1)

# knock NAME LENGTH LOW HIGH NOISE GAIN: one contact of hard surfaces.
knock() {
  sox -R -n "${format[@]}" "$tmp/$1.wav" \
    synth "$2" sine "$3" synth "$2" sine mix "$4" synth "$2" "$5" mix \
    lowpass 4500 fade l 0 "$2" "$2" fade l 0 "$2" "$2" gain "$6"
}

# take NAME LENGTH KNOCK@SECONDS...: the knocks placed at their times, cut to LENGTH.
take() {
  local name=$1 length=$2 parts=() i=0
  shift 2
  sox -R -n "${format[@]}" "$tmp/silence.wav" trim 0 "$length"
  parts+=("$tmp/silence.wav")
  for event in "$@"; do
    sox "$tmp/${event%@*}.wav" "$tmp/part$i.wav" pad "${event#*@}"
    parts+=("$tmp/part$i.wav")
    i=$((i + 1))
  done
  sox -R -m "${parts[@]}" "${format[@]}" "$name.wav" trim 0 "$length" gain -n -3
}

# Checkers: a hard clack, a body thump under it and the faint second contact as it settles.
knock thump 0.12 140 210 brownnoise -6
for spec in "c1 1150 1900" "c2 980 1650" "c3 1300 2100" "c4 1050 1750"; do
  read -r id low high <<<"$spec"
  knock "$id" 0.05 "$low" "$high" whitenoise 0
  knock "${id}s" 0.03 "$((low + 90))" "$((high + 140))" whitenoise -14
done
take checkers1 0.286 c1@0 thump@0 c1s@0.034
take checkers2 0.352 c2@0 thump@0.002 c2s@0.041
take checkers3 0.314 c3@0 thump@0 c3s@0.028
take checkers4 0.264 c4@0 thump@0.001 c4s@0.037

# Roll: two dice landing and bouncing, each bounce lower and sooner than the last.
knock r1 0.06 760 1380 whitenoise 0
knock r2 0.05 900 1610 whitenoise -3
knock r3 0.04 820 1500 whitenoise -7
knock r4 0.035 1010 1720 whitenoise -11
knock r5 0.03 880 1560 whitenoise -15
take roll1 0.646 r1@0 r2@0.045 r3@0.16 r2@0.21 r4@0.29 r3@0.33 r5@0.39 r4@0.43 r5@0.5
take roll2 0.578 r2@0 r1@0.03 r3@0.13 r4@0.2 r3@0.24 r5@0.31 r4@0.36 r5@0.44

# Shake: dice rattling against each other and the cup wall, in quick irregular hits.
knock s1 0.018 2300 3400 whitenoise -2
knock s2 0.015 2650 3900 whitenoise -5
knock s3 0.02 1900 3050 whitenoise -8
knock wall 0.05 430 690 pinknoise -9
shake() {
  local name=$1 length=$2 count=$3 seed=$4
  # shellcheck disable=SC2046
  take "$name" "$length" $(awk -v n="$count" -v len="$length" -v seed="$seed" 'BEGIN {
    srand(seed)
    for (i = 0; i < n; i++) {
      at = (len - 0.06) * i / n + rand() * 0.02
      printf "s%d@%.3f ", 1 + int(rand() * 3), at
      if (i % 4 == 0) printf "wall@%.3f ", at + 0.004
    }
  }')
}
shake shake1 0.388 14 11
shake shake2 0.606 22 23
shake shake3 0.580 20 37

# Dice in cup: the dice dropping into a hollow cup, two or three knocks and a short rattle.
knock h1 0.09 420 650 pinknoise -1
knock h2 0.07 470 720 pinknoise -5
take diceincup1 0.266 h1@0 h2@0.05 s3@0.11 s2@0.15
take diceincup2 0.339 h2@0 h1@0.035 h2@0.12 s3@0.17 s2@0.21

# Cube: a heavier wooden block set down, with one small bounce.
knock k1 0.15 260 410 brownnoise 0
knock k2 0.1 300 470 brownnoise -9
take cube1 0.455 k1@0 thump@0 k2@0.12
take cube2 0.299 k1@0 k2@0.085
