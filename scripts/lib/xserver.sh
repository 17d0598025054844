# Starts a private Xvfb with openbox on the first free display; sets DISPLAY and XSERVER_PIDS.
# The screen is 1920x1080x24 unless GLIMRA_XVFB_SCREEN gives another.
start_private_x() {
  # The server picks a display number no other server holds (lock file or socket, also one
  # that another file-system root cannot see) and writes it once it accepts connections.
  local numfile n=""
  numfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${GLIMRA_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -nolisten unix 3>"$numfile" >/dev/null 2>&1 &
  XSERVER_PIDS="$!"
  local i
  for i in $(seq 1 100); do
    n="$(tr -dc 0-9 <"$numfile")"
    [ -n "$n" ] && break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$n"
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "could not start Xvfb on $DISPLAY" >&2
    return 1
  fi
  openbox --sm-disable >/dev/null 2>&1 &
  XSERVER_PIDS="$XSERVER_PIDS $!"
  # Wait until the window manager manages the screen, so nothing races its start.
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
}
