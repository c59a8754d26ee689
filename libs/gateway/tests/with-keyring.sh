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
  # In the foreground, the daemon stays this script's child: it is stopped
  # below, and whatever ends this script early ends it too.
  printf '%s' qn-test-keyring |
    gnome-keyring-daemon --foreground --replace --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  trap 'kill "$keyring" 2>/dev/null; wait "$keyring" 2>/dev/null' EXIT
  trap 'exit 130' INT TERM
  # The daemon owns its bus name once it serves; a loaded machine may take
  # long to get there, so wait for the name itself, and give up only after a
  # minute or once the daemon has ended.
  daemon=
  deadline=$(($(date +%s) + 60))
  while [ -z "$daemon" ]; do
    daemon=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      awk '/uint32/ { print $2 }') || true
    [ -n "$daemon" ] && break
    if ! kill -0 "$keyring" 2>/dev/null; then
      echo "with-keyring.sh: gnome-keyring ended before it owned org.freedesktop.secrets" >&2
      exit 1
    fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "with-keyring.sh: gnome-keyring did not own org.freedesktop.secrets within 60 s" >&2
      exit 1
    fi
    sleep 0.05
  done
  rc=0
  QN_TEST_KEYRING_PID=$daemon "$@" || rc=$?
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
