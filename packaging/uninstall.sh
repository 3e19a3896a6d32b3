#!/bin/sh
# Removes what install.sh added for the current user, as ~/.local/lib/ondrel/installed lists it:
# the files first, then the folders the install created, newest first, where they are empty.
set -eu
listed=$HOME/.local/lib/ondrel/installed
if [ ! -f "$listed" ]; then
  echo "Ondrel is not installed in $HOME (no $listed)"
  exit 0
fi
list=$(cat "$listed")
printf '%s\n' "$list" | while IFS=' ' read -r kind path; do
  [ "$kind" != f ] || rm -rf "$path"
done
rm -f "$listed"
printf '%s\n' "$list" | tac | while IFS=' ' read -r kind path; do
  [ "$kind" != d ] || rmdir "$path" 2>/dev/null || true
done
echo "Removed Ondrel from $HOME"
