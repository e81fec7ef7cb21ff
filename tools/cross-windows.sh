#!/usr/bin/env bash
# Windows, both builds: cross-builds memroll.exe with Debian's mingw-w64,
# statically linked, as build-windows/memroll.exe (x64, PE32+, for 64-bit
# Windows) and build-windows-x86/memroll.exe (x86, PE32, for every Windows),
# checks that each needs no DLL beyond those of Windows itself, and runs the
# same suites on each under the wine loader of its width, in a wine prefix of
# its own (a 32-bit Windows for x86): the unit tests (cross-built too, when
# GoogleTest's sources are in /usr/src/googletest) and the end-to-end suite
# (built natively once, in build-windows-host). Nothing opens a window: there
# is no display, and wine is told to use none. No run of those has a
# terminal, so wine makes no console. Then tests/wincon/suite.sh runs
# memroll.exe in the console wine makes in a tmux pane and reads the console
# back with wincon.exe, of the same width. Last, tests/examples/memevent_cmd.sh
# runs the Task Scheduler's event, examples/memevent.cmd, under wine's cmd
# with that memroll.exe, night after night.
#   tools/cross-windows.sh [x64|x86]...     (default: both)
# With MEMROLL_BUILD_ONLY=1 it builds the memroll.exe alone, and checks and
# runs nothing.
set -euo pipefail
# Debian's wine loader sits at a fixed address and fails to start, now and
# then, when the kernel's randomization puts the heap where wine wants its
# shared page ("failed to map the shared user data"). Every wine this script
# starts (prefixes, unit tests, both suites) runs with randomization off.
if [ -z "${MEMROLL_UNRANDOMIZED:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  MEMROLL_UNRANDOMIZED=1 exec setarch "$(uname -m)" -R "$0" "$@"
fi
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
host=build-windows-host
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(x64 x86)

# set_build x64|x86: the build's folder and the format of its programs.
set_build() {
  case $1 in
  x64) win=build-windows format=pei-x86-64 ;;
  x86) win=build-windows-x86 format=pei-i386 ;;
  *) echo "cross-windows: no such build: $1 (x64 or x86)" >&2; exit 2 ;;
  esac
}

# The presets windows-x64 and windows-x86 cross-build the unit tests from
# GoogleTest's sources in /usr/src/googletest.
tests=()
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  tests=(-DMEMROLL_TESTS=OFF)
  echo "no GoogleTest sources in /usr/src/googletest: the unit tests are not cross-built"
fi
for build in "${builds[@]}"; do
  set_build "$build"
  cmake --preset windows-$build "${tests[@]}" >/dev/null
  if [ "${MEMROLL_BUILD_ONLY:-}" = 1 ]; then
    cmake --build --preset windows-$build -j "$jobs" --target memroll
    continue
  fi
  cmake --build --preset windows-$build -j "$jobs"
  exe=$win/memroll.exe
  objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' $win/CMakeCache.txt)
  made=$("$objdump" -f "$exe" | sed -n 's/.*file format //p')
  [ "$made" = $format ] || { echo "$exe is $made, not $format" >&2; exit 1; }
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | user32.dll) ;;
      *) echo "$exe is not self-contained: it needs $dll" >&2; exit 1 ;;
    esac
  done
  echo "$exe ($format) needs only system DLLs:" $dlls
done

[ "${MEMROLL_BUILD_ONLY:-}" = 1 ] && exit 0
cmake --preset windows-host >/dev/null
cmake --build --preset windows-host -j "$jobs"

# suites BUILD: every suite on that build's memroll.exe.
suites() {
  set_build "$1"
  . tools/wine-env.sh "$1"
  local exe=$PWD/$win/memroll.exe
  export WINEPREFIX=$PWD/$win/wineprefix
  wine_start "$WINEPREFIX"

  # Running as root, the read-only cases run as nobody, who needs a prefix of
  # their own in a place they can reach: the checkout may lie under a folder
  # closed to others, so it is made afresh under the temporary directory.
  nobody_prefix=
  candidate=
  finish() {
    wine_stop "$WINEPREFIX"
    if [ -n "$candidate" ]; then
      wine_stop "$candidate" nobody
      rm -rf "$candidate"
    fi
  }
  trap finish EXIT
  if [ "$(id -u)" = 0 ] && getent passwd nobody >/dev/null && command -v runuser >/dev/null; then
    candidate=$(mktemp -d "${TMPDIR:-/tmp}/memroll-wine-nobody.XXXXXX")
    chown nobody "$candidate"
    if runuser -u nobody -- test -w "$candidate"; then
      wine_start "$candidate" nobody
      nobody_prefix=$candidate
    else
      echo "nobody cannot reach $candidate: the read-only cases will be skipped"
    fi
  fi

  if [ -f $win/tests/memroll_unit_tests.exe ]; then
    (cd $win/tests && setsid -w "$wine" ./memroll_unit_tests.exe </dev/null 2>&1 | cat)
  fi
  MEMROLL_BIN=$exe MEMROLL_WRAPPER=$wine MEMROLL_NOBODY_WINEPREFIX=$nobody_prefix \
    $host/tests/memroll_run_tests
  tests/wincon/suite.sh "$wine" "$exe" "$PWD/$win/wincon.exe" "$PWD/$host/memroll" "$PWD/$host/mkusers"
  tests/examples/memevent_cmd.sh "$wine" "$exe" examples/memevent.cmd "$PWD/$host/memroll" "$PWD/$host/mkusers"
}

for build in "${builds[@]}"; do
  echo "== the Windows suites on the $build build"
  SECONDS=0
  (suites "$build")
  echo "== the $build build passed every Windows suite in $SECONDS s"
done
