#!/bin/sh
# The install worker's program loads nothing it does not use. Every shared
# library it names (readelf -d, NEEDED) is one it takes a symbol from, or
# one that another library it loads needs anyway (ICU's data, which its
# pkg-config line names beside ICU). None is the keyring's: libsecret, GIO,
# GObject and GLib serve the launcher's session store alone, and a build
# that links the gateway's client into the worker names them all.
#
# Usage: needed_libraries.sh PROGRAM
set -eu

program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
if [ -z "$needed" ]; then
  echo "readelf found no NEEDED entry in $program"
  exit 1
fi
echo "$program needs:" $needed

status=0
for name in $needed; do
  case $name in
    libsecret-*|libgio-*|libgobject-*|libglib-*)
      echo "FAIL: $program names $name, a library of the keyring"
      status=1
      ;;
  esac
done

# `ldd -u` lists the direct dependencies no symbol is taken from, and exits
# 1 when there are any; any other outcome is a failure to look.
if unused=$(ldd -u "$program" 2>&1); then
  unused=""
elif [ $? -eq 1 ] && [ "$(echo "$unused" | head -n 1)" = "Unused direct dependencies:" ]; then
  unused=$(echo "$unused" | sed -n '2,$s/^[[:space:]]*//p')
else
  echo "ldd -u could not look into $program: $unused"
  exit 1
fi

# Every library the program loads, by its path, the program's own loader
# and vDSO aside.
loaded=$(ldd "$program" | sed -n 's/.*=> \(\/[^ ]*\) (.*/\1/p')
for path in $unused; do
  name=${path##*/}
  wanted_by=""
  for library in $loaded; do
    [ "$library" = "$path" ] && continue
    if readelf -d "$library" | grep -q "(NEEDED).*\[$name\]$"; then
      wanted_by=$library
      break
    fi
  done
  if [ -n "$wanted_by" ]; then
    echo "$name: no symbol taken, but $wanted_by needs it"
  else
    echo "FAIL: $program names $name, which nothing it loads uses"
    status=1
  fi
done
exit $status
