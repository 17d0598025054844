# Starts a private Xvfb with openbox on the first free display; sets DISPLAY and XSERVER_PIDS.
start_private_x() {
  local n
  for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -nolisten unix >/dev/null 2>&1 &
  XSERVER_PIDS="$!"
  export DISPLAY=":$n"
  local i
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
