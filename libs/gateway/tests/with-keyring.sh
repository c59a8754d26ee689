#!/bin/sh
# Runs a test program against a Secret Service of its own: a private D-Bus
# session bus, a private HOME and an unlocked gnome-keyring, all gone when the
# program ends. The keyring is unlocked before anything can talk to the
# Secret Service: a libsecret call would otherwise D-Bus-activate a locked
# daemon that a later --unlock can no longer unlock.
#
#   with-keyring.sh PROGRAM [ARGS...]
set -eu

if [ "${1:-}" = "--inside-session" ]; then
  shift
  printf '%s' qn-test-keyring | gnome-keyring-daemon --replace --unlock --components=secrets -d >/dev/null 2>&1
  # The daemon forks before it owns its bus name; wait for the name.
  daemon=
  tries=0
  while [ -z "$daemon" ] && [ "$tries" -lt 100 ]; do
    daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      awk '/uint32/ { print $2 }') || true
    [ -n "$daemon" ] || sleep 0.05
    tries=$((tries + 1))
  done
  if [ -z "$daemon" ]; then
    echo "with-keyring.sh: gnome-keyring did not start" >&2
    exit 1
  fi
  rc=0
  QN_TEST_KEYRING_PID=$daemon "$@" || rc=$?
  kill "$daemon" 2>/dev/null || true
  exit "$rc"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/qn-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$home/run"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DISPLAY WAYLAND_DISPLAY
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
rc=0
dbus-run-session -- "$0" --inside-session "$@" || rc=$?
exit "$rc"
