#!/usr/bin/env bash
# Windows x64: cross-builds build-windows/memroll.exe with Debian's mingw-w64,
# statically linked, checks that it needs no DLL beyond those of Windows
# itself, and runs under wine the unit tests (cross-built too, when
# GoogleTest's sources are in /usr/src/googletest) and the end-to-end suite
# (built natively in build-windows-host) on it, with a wine prefix of its own
# in build-windows/. Nothing opens a window: there is no display, and wine is
# told to use none. No run of those has a terminal, so wine makes no console.
# Last, tests/wincon/suite.sh runs memroll.exe in the console wine makes in a
# tmux pane and reads the console back with wincon.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
win=build-windows
host=build-windows-host

gtest=/usr/src/googletest
if [ -f $gtest/CMakeLists.txt ]; then
  tests=(-DMEMROLL_TESTS=ON -DMEMROLL_GTEST_SOURCE=$gtest)
else
  tests=(-DMEMROLL_TESTS=OFF)
  echo "no GoogleTest sources in $gtest: the unit tests are not cross-built"
fi
cmake -S . -B $win -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  "${tests[@]}" >/dev/null
cmake --build $win -j "$jobs"
exe=$PWD/$win/memroll.exe

dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll) ;;
    *) echo "memroll.exe is not self-contained: it needs $dll" >&2; exit 1 ;;
  esac
done
echo "memroll.exe needs only system DLLs:" $dlls

cmake -S . -B $host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $host -j "$jobs" --target memroll_run_tests memroll mkusers

. tools/wine-env.sh

# Makes the wine prefix $1 once, as user $2 (the caller when empty).
make_prefix() {
  local as=()
  [ -n "$2" ] && as=(runuser -u "$2" --)
  [ -f "$1/system.reg" ] && return 0
  setsid -w "${as[@]}" env WINEPREFIX="$1" "$wine" wineboot --init </dev/null >/dev/null 2>&1
  setsid -w "${as[@]}" env WINEPREFIX="$1" "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null \
    /f </dev/null >/dev/null 2>&1
  setsid -w "${as[@]}" env WINEPREFIX="$1" "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  "${as[@]}" env WINEPREFIX="$1" "$wineserver" -w
}

export WINEPREFIX=$PWD/$win/wineprefix
make_prefix "$WINEPREFIX" ""

# Running as root, the read-only cases run as nobody, who needs a prefix of
# their own in a place they can reach: the checkout may lie under a folder
# closed to others, so it is made afresh under the temporary directory.
nobody_prefix=
candidate=
if [ "$(id -u)" = 0 ] && getent passwd nobody >/dev/null && command -v runuser >/dev/null; then
  candidate=$(mktemp -d "${TMPDIR:-/tmp}/memroll-wine-nobody.XXXXXX")
  chown nobody "$candidate"
  if runuser -u nobody -- test -w "$candidate"; then
    make_prefix "$candidate" nobody
    nobody_prefix=$candidate
  else
    echo "nobody cannot reach $candidate: the read-only cases will be skipped"
  fi
fi

# One wine server for the whole suite instead of one per run; stopped at the end.
stop_servers() {
  "$wineserver" -k 2>/dev/null || true
  if [ -n "$nobody_prefix" ]; then
    runuser -u nobody -- env WINEPREFIX="$nobody_prefix" "$wineserver" -k 2>/dev/null || true
  fi
}
remove_nobody_prefix() {
  stop_servers
  if [ -n "$candidate" ]; then
    runuser -u nobody -- env WINEPREFIX="$candidate" "$wineserver" -w 2>/dev/null || true
    rm -rf "$candidate"
  fi
}
trap remove_nobody_prefix EXIT
# A server left running in these prefixes is stopped first. The first program
# of a server starts wine's services, which keep its standard output open:
# they are started here, on /dev/null, so that each run's output pipes close
# when memroll ends.
stop_servers
"$wineserver" -w
"$wineserver" -p
setsid -w "$wine" cmd /c exit </dev/null >/dev/null 2>&1
if [ -n "$nobody_prefix" ]; then
  runuser -u nobody -- env WINEPREFIX="$nobody_prefix" "$wineserver" -w
  runuser -u nobody -- env WINEPREFIX="$nobody_prefix" "$wineserver" -p
  setsid -w runuser -u nobody -- env WINEPREFIX="$nobody_prefix" "$wine" cmd /c exit </dev/null >/dev/null 2>&1
fi

if [ -f $win/tests/memroll_unit_tests.exe ]; then
  (cd $win/tests && setsid -w "$wine" ./memroll_unit_tests.exe </dev/null 2>&1 | cat)
fi
MEMROLL_BIN=$exe MEMROLL_WRAPPER=$wine MEMROLL_NOBODY_WINEPREFIX=$nobody_prefix \
  $host/tests/memroll_run_tests
tests/wincon/suite.sh "$wine" "$exe" "$PWD/$win/wincon.exe" "$PWD/$host/memroll" "$PWD/$host/mkusers"
