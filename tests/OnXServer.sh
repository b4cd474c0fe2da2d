#!/usr/bin/env bash
# Runs a command on an X server of its own, at the given screen size, and
# ends with the command's status. Xvfb picks a free display number itself
# (-displayfd), so tests that start servers side by side never race for one
# or end up on each other's server. -noreset: a program that checks the
# display with a connection of its own before it opens its windows must not
# find the server resetting after that first connection ends.
#   OnXServer.sh WIDTHxHEIGHT COMMAND [ARGS...]
set -u
size="$1"
shift
dir=$(mktemp -d) || exit 1
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The server loads every cookie of its authority file, whatever display it
# names; the client's entry is added once the number is known.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$dir/server" add :0 . "$cookie" 2>/dev/null || exit 1
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset -auth "$dir/server" 3>"$dir/display" 2>"$dir/log" &
xpid=$!
for ((i = 0; i < 200; ++i)); do
  number=$(head -n 1 "$dir/display" 2>/dev/null)
  [ -n "$number" ] && break
  if ! kill -0 "$xpid" 2>/dev/null; then
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ -z "$number" ]; then
  echo "The X server did not start" >&2
  exit 1
fi
export DISPLAY=":$number" XAUTHORITY="$dir/client"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null || exit 1
"$@"
status=$?
# What the server said, when the command failed.
[ "$status" -ne 0 ] && [ -s "$dir/log" ] && sed 's/^/Xvfb: /' "$dir/log" >&2
exit "$status"
