# Sourced by the scripts that run memroll.exe under wine:
#   . tools/wine-env.sh x64|x86
# sets $wine, the loader for programs of that width, $wineserver, WINEARCH
# (a prefix made for x86 is a 32-bit Windows, one for x64 a 64-bit one), and
# an environment in which wine opens no window and installs nothing of its
# own. The loader is named, not left to the `wine` on PATH: with both widths
# installed that is the 32-bit one, and a 64-bit prefix then may not start an
# x64 program at all. WINEPREFIX is the caller's to set: one of each suite's
# own and width.

case ${1:?usage: . tools/wine-env.sh x64\|x86} in
x64)
  # Debian's wine64 package installs the loader outside PATH.
  wine=/usr/lib/wine/wine64
  [ -x $wine ] || wine=$(command -v wine64 || command -v wine)
  export WINEARCH=win64
  ;;
x86)
  # Debian's wine32:i386.
  wine=/usr/lib/wine/wine
  [ -x $wine ] || wine=$(command -v wine)
  export WINEARCH=win32
  ;;
*)
  echo "wine-env.sh: no such build: $1 (x64 or x86)" >&2
  return 2
  ;;
esac
# One server serves loaders of either width.
for wineserver in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32 "$(command -v wineserver)"; do
  [ -x "$wineserver" ] && break
done
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
# No .NET or HTML engine to install, no desktop menu entries to write.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# wine_start PREFIX [USER]: makes the prefix PREFIX once, as USER (the caller
# when none), with no display driver and no crash dialog, and starts one wine
# server in it for all the runs that follow, in place of any left running
# there. The first program of a server starts wine's services, which keep its
# standard output open: they are started here, on /dev/null, so that each
# run's output pipe closes when memroll ends.
wine_start() {
  local in=(env WINEPREFIX="$1" WINEARCH="$WINEARCH")
  [ -n "${2:-}" ] && in=(runuser -u "$2" -- "${in[@]}")
  if [ ! -f "$1/system.reg" ]; then
    setsid -w "${in[@]}" "$wine" wineboot --init </dev/null >/dev/null 2>&1 &&
      setsid -w "${in[@]}" "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null \
        /f </dev/null >/dev/null 2>&1 &&
      setsid -w "${in[@]}" "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
        /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 ||
      { echo "wine_start: could not make the wine prefix $1" >&2; return 1; }
    # The server writes the registry out when it ends by itself; killed
    # first, it may not have.
    "${in[@]}" "$wineserver" -w
  fi
  "${in[@]}" "$wineserver" -k 2>/dev/null || true
  "${in[@]}" "$wineserver" -w
  "${in[@]}" "$wineserver" -p &&
    setsid -w "${in[@]}" "$wine" cmd /c exit </dev/null >/dev/null 2>&1 &&
    [ -f "$1/system.reg" ] ||
    { echo "wine_start: could not start wine in the prefix $1" >&2; return 1; }
}

# wine_stop PREFIX [USER]: stops the server of PREFIX and waits for its end.
wine_stop() {
  local in=(env WINEPREFIX="$1")
  [ -n "${2:-}" ] && in=(runuser -u "$2" -- "${in[@]}")
  "${in[@]}" "$wineserver" -k 2>/dev/null || true
  "${in[@]}" "$wineserver" -w 2>/dev/null || true
}
