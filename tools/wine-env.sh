# Sourced by the scripts that run memroll.exe under wine: sets $wine and
# $wineserver and an environment in which wine opens no window and installs
# nothing of its own. WINEPREFIX is the caller's to set.

# Debian's wine64 package installs the loader outside PATH.
if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
  wineserver=/usr/lib/wine/wineserver64
else
  wine=$(command -v wine64 || command -v wine)
  wineserver=$(command -v wineserver)
fi
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
# No .NET or HTML engine to install, no desktop menu entries to write.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
