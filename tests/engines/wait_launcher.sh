# Starts the program it is given and waits for it, as a launcher that does not exec does.
# With --ignore-term first, the launcher and what it starts take no notice of SIGTERM.
if [ "$1" = "--ignore-term" ]; then
  shift
  trap '' TERM
fi
"$@"
