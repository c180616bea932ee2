#!/usr/bin/env bash
# Runs a test program inside a session bus of its own with an unlocked gnome-keyring, so that
# the keyring tests never touch the user's own keyring.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec dbus-run-session -- "$0" --inside "$@"
fi
shift
home="$(mktemp -d)"
# The daemon ends with the session bus; it is ended here too when it said who it is.
trap '[ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'test-password' | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid="${GNOME_KEYRING_PID:-}"
"$@"
