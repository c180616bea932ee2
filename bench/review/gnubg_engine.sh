#!/bin/sh
# An engine for the benchmarks backed by GNU Backgammon: gnubg_engine.py runs inside
# `gnubg -t` and speaks the engine protocol on descriptors 3 (requests) and 4 (answers), since
# gnubg itself writes its banner and its messages to standard output and may read standard
# input. Arguments are passed on to the script (see there).
here=$(dirname "$0")
exec 3<&0 4>&1 </dev/null >/dev/null
exec /usr/games/gnubg -t -q -p "$here/gnubg_engine.py" "$@"
