#!/usr/bin/env bash
# Runs a self-decrypting archive on the X display it is given and
# works its windows from the keyboard as a user would: types the key, selects
# everything, decrypts to the proposed folder (LOCATION-KEYS, xdotool key
# names, are pressed in the location window first), confirms the report and
# closes the program. Error and caution messages get their second button
# (Break where Retry comes first).
# Ends with the program's exit status, or 124 when it still ran after a
# minute.
#   DriveStub.sh ARCHIVE.exe KEY [LOCATION-KEYS...]
set -u
exe="$1" key="$2"
shift 2

"$exe" &
pid=$!

# Focuses window $1 and sends it the keys that follow (xdotool key names).
press() {
  local w="$1"; shift
  echo "$(date +%T) $(xdotool getwindowname "$w" 2>/dev/null): $*" >&2
  timeout 5 xdotool windowfocus --sync "$w" 2>/dev/null && sleep 0.2 && xdotool key --clearmodifiers "$@" 2>/dev/null
}
# The first visible window whose title matches.
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

typed=0 located=0 reported=0 last=-100 keyed=-100
for ((i = 0; i < 300; ++i)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
  if w=$(visible '^(Error|Caution|Question)') && [ -n "$w" ]; then
    # Not the first button (Retry, where there is one): the next one.
    press "$w" Tab space
  elif w=$(visible '^Information') && [ -n "$w" ]; then
    press "$w" Return
    reported=1
  elif w=$(visible '^ Choose location for decrypted files') && [ -n "$w" ]; then
    press "$w" "$@" Return
    located=1
  elif w=$(visible '^Progress') && [ -n "$w" ]; then
    :  # work in progress
  elif w=$(visible '^ Key input') && [ -n "$w" ]; then
    # Return once the key is typed; again only when the window stays up (a
    # second Return while it closes would reach the list behind it).
    if [ "$typed" = 0 ] && timeout 5 xdotool windowfocus --sync "$w" && sleep 0.2 &&
      xdotool type --delay 20 "$key"; then
      typed=1
    fi
    if [ "$typed" = 1 ] && ((i - keyed >= 10)); then
      press "$w" Return
      keyed=$i
    fi
  elif [ "$typed" = 1 ] && w=$(visible 'Self-decrypting archive  [|]') && [ -n "$w" ]; then
    # The archive is open: everything for decryption, then decrypt (asked
    # again every two seconds until the location window shows); once the
    # report was confirmed, close.
    if [ "$reported" = 1 ]; then
      press "$w" Escape
    elif [ "$located" = 0 ] && ((i - last >= 10)); then
      press "$w" ctrl+space ctrl+Return
      last=$i
    fi
  fi
done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  wait "$pid"
  exit 124
fi
wait "$pid"
