#!/usr/bin/env bash
# Installs with apt-get whatever a make target needs and this machine lacks,
# so that a fresh Debian or Ubuntu machine needs no set-up by hand.
#   tools/install-deps.sh build|test|bench|arm64|windows|dos|dosbox-x|package|pictures|dist ...
# Prints nothing and installs nothing when all is there. dosbox-x also
# installs npm's emulators package, pinned by tools/dosbox-x/package-lock.json,
# into tools/dosbox-x/node_modules. Waits up to ten minutes for another
# apt-get or dpkg to let go of dpkg's lock.
set -euo pipefail

need=()
want_npm=0
want() {  # want PACKAGE TEST...: the package, unless the test succeeds
    local package=$1
    shift
    "$@" >/dev/null 2>&1 || need+=("$package")
}
has() { command -v "$1"; }

for set in "$@"; do
    case $set in
    build)
        want cmake has cmake
        want g++ has g++
        want libgtest-dev test -f /usr/include/gtest/gtest.h
        ;;
    test)
        want tmux has tmux
        want bsdutils has script
        want perl has perl
        want faketime has faketime
        ;;
    bench)
        want python3 has python3
        ;;
    arm64)
        want g++-aarch64-linux-gnu has aarch64-linux-gnu-g++
        want qemu-user has qemu-aarch64
        want googletest test -f /usr/src/googletest/CMakeLists.txt
        want faketime has faketime
        ;;
    windows)
        want g++-mingw-w64-x86-64 has x86_64-w64-mingw32-g++
        want g++-mingw-w64-i686 has i686-w64-mingw32-g++
        want wine64 sh -c 'test -x /usr/lib/wine/wine64 || command -v wine64'
        # The 32-bit loader, for the x86 build.
        want wine32:i386 test -x /usr/lib/wine/wine
        want googletest test -f /usr/src/googletest/CMakeLists.txt
        want tmux has tmux
        want perl has perl
        want faketime has faketime
        ;;
    dos)
        want dosbox has dosbox
        # The DOSBox suite's FAT image drive: made by mkfs.fat, filled and
        # emptied by mcopy.
        want dosfstools sh -c 'test -x /usr/sbin/mkfs.fat || command -v mkfs.fat'
        want mtools has mcopy
        # The assembler and linker of the 8086 helpers (tests/dos/*.s).
        want binutils has as
        ;;
    dosbox-x)
        want nodejs has node
        want npm has npm
        want_npm=1
        ;;
    package)
        want dpkg-dev has dpkg-shlibdeps
        want lintian has lintian
        # systemd-analyze, which checks the units the package holds.
        want systemd has systemd-analyze
        ;;
    pictures)
        want ansilove has ansilove
        want faketime has faketime
        ;;
    dist)
        want zip has zip
        # windres, which reads memroll.exe's version resource back.
        want binutils-mingw-w64-x86-64 has x86_64-w64-mingw32-windres
        want unzip has unzip
        want groff-base has groff
        want dpkg-dev has dpkg-shlibdeps
        want lintian has lintian
        want systemd has systemd-analyze
        # The amd64 package under systemd: a Debian root made by debootstrap,
        # booted by systemd-nspawn, entered by nsenter (util-linux).
        want debootstrap sh -c 'test -x /usr/sbin/debootstrap || command -v debootstrap'
        want systemd-container has systemd-nspawn
        want procps has pgrep
        ;;
    *)
        echo "install-deps: unknown set $set" >&2
        exit 2
        ;;
    esac
done

# npm's emulators package (DOSBox-X built to WebAssembly), as its lock file
# pins it; again whenever the lock file changed since.
npm_packages() {
    local dir
    dir="$(dirname "$0")/dosbox-x"
    [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] &&
        return 0
    echo "installing: npm packages of $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}

if [ ${#need[@]} -eq 0 ]; then
    [ $want_npm -eq 0 ] || npm_packages
    exit 0
fi

readarray -t need < <(printf '%s\n' "${need[@]}" | sort -u)
sudo=()
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: needs root or sudo to install: ${need[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
command -v apt-get >/dev/null || { echo "install-deps: no apt-get here; install by hand: ${need[*]}" >&2; exit 1; }
echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of the i386 architecture (wine32) need it added to dpkg's; they
# come without their recommendations, which would bring in the 32-bit sound,
# video and graphics stacks.
native=() i386=()
for package in "${need[@]}"; do
    case $package in
    *:i386) i386+=("$package") ;;
    *) native+=("$package") ;;
    esac
done
if [ ${#i386[@]} -gt 0 ] && [ "$(dpkg --print-architecture)" != i386 ] &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq
[ ${#native[@]} -eq 0 ] || "${apt[@]}" install -y -qq "${native[@]}" >/dev/null
[ ${#i386[@]} -eq 0 ] || "${apt[@]}" install -y -qq --no-install-recommends "${i386[@]}" >/dev/null
[ $want_npm -eq 0 ] || npm_packages
