#!/usr/bin/env bash
# Checks a Debian package, memroll_VERSION-REVISION_ARCH.deb: its name is its
# control's package, version (the one CMakeLists.txt and the changelog's top
# entry give) and architecture; it holds exactly memroll, memroll-nightly
# (examples/memroll-nightly), their man pages (those of man/), the systemd
# units memroll@.service and memroll@.timer, which systemd-analyze verify
# accepts, the example of the file each bulletin needs under /etc, the
# copyright and the changelog; its maintainer scripts are those of
# packaging/deb (tests/dist/systemd.sh runs them under systemd) and it has
# no file under /etc; it depends on a C
# library no older than the newest the program asks for; and its memroll,
# for the package's architecture, writes what the native build writes
# (run under WRAPPER, qemu-aarch64 say, when given). lintian is
# tests/dist/lintian.sh.
#   tests/dist/deb.sh DEB MEMROLL MKUSERS [WRAPPER...]
set -uo pipefail
cd "$(dirname "$0")/../.."
deb=${1:?usage: deb.sh DEB MEMROLL MKUSERS [WRAPPER...]}
native=$(realpath "${2:?}")
mkusers=$(realpath "${3:?}")
shift 3
wrapper=("$@")
failed=0
fail() { echo "FAIL (deb $arch): $*" >&2; failed=1; }
ok() { echo "ok (deb $arch): $*"; }
arch=$(dpkg-deb -f "$deb" Architecture) || { echo "FAIL (deb): $deb is not a Debian package" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-deb.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^project(memroll VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
top=$(head -n 1 packaging/changelog)
[[ $top =~ ^memroll\ \((${version//./\\.}-[0-9]+)\)\  ]] || fail "packaging/changelog's top entry is not for $version: $top"
full=${BASH_REMATCH[1]:-?}
[ "$(dpkg-deb -f "$deb" Package)_$(dpkg-deb -f "$deb" Version)_$arch.deb" = "memroll_${full}_$arch.deb" ] &&
  [ "$(basename "$deb")" = "memroll_${full}_$arch.deb" ] && ok "memroll $full for $arch, named so" ||
  fail "$(basename "$deb"): control says $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), not memroll $full"

expected="/usr/bin/memroll
/usr/bin/memroll-nightly
/usr/lib/systemd/system/memroll@.service
/usr/lib/systemd/system/memroll@.timer
/usr/share/doc/memroll/changelog.Debian.gz
/usr/share/doc/memroll/copyright
/usr/share/doc/memroll/examples/thanks.conf
/usr/share/man/man1/memroll-nightly.1.gz
/usr/share/man/man1/memroll.1.gz"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort)
if [ "$actual" = "$expected" ]; then ok "files"; else
  fail "files differ, expected (<) against the package (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
dpkg-deb -e "$deb" "$work/control"
scripts=$(ls "$work/control" | grep -vx 'control\|md5sums')
if [ "$scripts" = "$(ls packaging/deb)" ]; then
  for script in $scripts; do
    cmp -s "packaging/deb/$script" "$work/control/$script" && [ -x "$work/control/$script" ] ||
      fail "the maintainer script $script is not packaging/deb/$script, executable"
  done
  [ $failed = 0 ] && ok "the maintainer scripts of packaging/deb, and no conffile"
else
  fail "control holds $scripts, not the maintainer scripts of packaging/deb"
fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root
cmp -s examples/memroll-nightly "$root/usr/bin/memroll-nightly" && [ -x "$root/usr/bin/memroll-nightly" ] ||
  fail "/usr/bin/memroll-nightly is not examples/memroll-nightly, executable"
for page in memroll memroll-nightly; do
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | cmp -s - "man/$page.1" || fail "the man page $page.1 is not man/$page.1"
done
[ $failed = 0 ] && ok "memroll-nightly and both man pages are those of the tree"

# The units as a sysop's instance memroll@thanks, with the wrapper where the
# package puts it (here under $root) and its man pages at hand.
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|/usr/bin/memroll-nightly|$root/usr/bin/memroll-nightly|" "$root/usr/lib/systemd/system/memroll@.service" \
    >"$work/units/memroll@thanks.service"
  cp "$root/usr/lib/systemd/system/memroll@.timer" "$work/units/memroll@thanks.timer"
  grep -q '^EnvironmentFile=/etc/memroll/%i.conf$' "$work/units/memroll@thanks.service" ||
    fail "memroll@.service does not read /etc/memroll/NAME.conf"
  if report=$(MANPATH=$root/usr/share/man systemd-analyze verify "$work/units/memroll@thanks.service" \
    "$work/units/memroll@thanks.timer" 2>&1) && [ -z "$report" ]; then
    ok "systemd-analyze verify accepts memroll@thanks.service and memroll@thanks.timer"
  else
    fail "systemd-analyze verify on the units:"; echo "$report" >&2
  fi
else
  fail "systemd-analyze is not installed (apt-get install systemd): the units were not verified"
fi
# Each MEMROLL_ variable the service reads is set in the example.
for var in $(grep -o '\${\?MEMROLL_[A-Z_]*' "$root/usr/lib/systemd/system/memroll@.service" | tr -d '${' | sort -u); do
  grep -q "^#\?$var=" "$root/usr/share/doc/memroll/examples/thanks.conf" || fail "thanks.conf does not show $var"
done

exe=$root/usr/bin/memroll
machine=$(od -An -tx1 -j 18 -N 2 "$exe" | tr -d ' ')
case $arch:$machine in
amd64:3e00 | arm64:b700) ok "memroll is a program for $arch" ;;
*) fail "memroll's ELF machine is $machine, not one of $arch" ;;
esac
needed=$(readelf -V "$exe" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
floor=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
[ -n "$floor" ] && [ "$(printf '%s\n' "$needed" "$floor" | sort -V | tail -n 1)" = "$floor" ] &&
  ok "depends on libc6 >= $floor; the program asks for GLIBC_$needed" ||
  fail "Depends: $depends, but the program asks for GLIBC_$needed"

# The packaged memroll against the native build, on a USERS file whose
# letter cases do not depend on today's date.
printf '%s\n' "Ada Quillfeather | 20 | 000000" "bernard o'malley | 20 | 881231" "SYSOP | 110 | 000000" >"$work/users.txt"
"$mkusers" "$work/users.txt" "$work/USERS" || { echo "FAIL (deb $arch): mkusers failed" >&2; exit 1; }
for args in "USERS BULLETIN 20" "NOFILE BULLETIN 20" "USERS BULLETIN 0" "USERS"; do
  read -ra argv <<<"$args"
  for side in native packaged; do
    rm -rf "${work:?}/$side" && mkdir "$work/$side" && cp "$work/USERS" "$work/$side/"
    [ $side = native ] && run=("$native") || run=("${wrapper[@]}" "$exe")
    (cd "$work/$side" && setsid -w "${run[@]}" "${argv[@]}" </dev/null >"$work/$side.out" 2>"$work/$side.err"
      echo $? >"$work/$side.rc")
  done
  same=yes
  for part in rc out err; do
    cmp -s "$work/native.$part" "$work/packaged.$part" || { same=no; fail "[$args]: $part differs"; }
  done
  diff -r "$work/native" "$work/packaged" >/dev/null || { same=no; fail "[$args]: the files written differ"; }
  [ $same = yes ] && ok "the packaged memroll, [$args]: exit $(cat "$work/packaged.rc"), output and files as native"
done
exit $failed
