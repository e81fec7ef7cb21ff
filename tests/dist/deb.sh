#!/usr/bin/env bash
# Checks a Debian package, memroll_VERSION-REVISION_ARCH.deb: its name is its
# control's package, version (VERSION, with the revision of the changelog's
# top entry, which must be for VERSION) and architecture; it holds exactly memroll, memroll-nightly
# (examples/memroll-nightly), their man pages (those of man/), the systemd
# units memroll@.service and memroll@.timer, which systemd-analyze verify
# accepts, the example of the file each bulletin needs under /etc, the
# copyright, the changelog, the README and the samples it tries memroll on
# (SAMPLE.USR, which mkusers makes of examples/sample-users.txt, and
# examples/THANKS.TTL and THANKS.CAP); its maintainer scripts are those of
# packaging/deb (tests/dist/systemd.sh runs them under systemd) and it has
# no file under /etc; it depends on a C library no older than the newest the
# program asks for; memroll's man page names no file the package lacks; the
# README's lines that try memroll work as a user other than root runs them;
# and its memroll, for the package's architecture, writes what the native
# build writes (run under WRAPPER, qemu-aarch64 say, when given). lintian is
# tests/dist/lintian.sh.
#   tests/dist/deb.sh DEB VERSION MEMROLL MKUSERS [WRAPPER...]
set -uo pipefail
cd "$(dirname "$0")/../.."
deb=${1:?usage: deb.sh DEB VERSION MEMROLL MKUSERS [WRAPPER...]}
version=${2:?}
native=$(realpath "${3:?}")
mkusers=$(realpath "${4:?}")
shift 4
wrapper=("$@")
failed=0
fail() { echo "FAIL (deb $arch): $*" >&2; failed=1; }
ok() { echo "ok (deb $arch): $*"; }
arch=$(dpkg-deb -f "$deb" Architecture) || { echo "FAIL (deb): $deb is not a Debian package" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-deb.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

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
/usr/share/doc/memroll/README
/usr/share/doc/memroll/changelog.Debian.gz
/usr/share/doc/memroll/copyright
/usr/share/doc/memroll/examples/SAMPLE.USR
/usr/share/doc/memroll/examples/THANKS.CAP
/usr/share/doc/memroll/examples/THANKS.TTL
/usr/share/doc/memroll/examples/thanks.conf
/usr/share/man/man1/memroll-nightly.1.gz
/usr/share/man/man1/memroll.1.gz"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort)
if [ "$actual" = "$expected" ]; then ok "files"; else
  fail "files differ, expected (<) against the package (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
dpkg-deb -e "$deb" "$work/control"
scripts=$(ls "$work/control" | grep -vx 'control\|md5sums')
if [ "$scripts" = "$(ls packaging/deb | grep -vx README)" ]; then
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

# The samples, and the man page: every path it names under /usr is the
# package's, and it sends the reader to no page of the source (docs/).
doc=$root/usr/share/doc/memroll
"$mkusers" examples/sample-users.txt "$work/SAMPLE.USR" &&
  cmp -s "$work/SAMPLE.USR" "$doc/examples/SAMPLE.USR" &&
  cmp -s examples/THANKS.TTL "$doc/examples/THANKS.TTL" && cmp -s examples/THANKS.CAP "$doc/examples/THANKS.CAP" &&
  ok "the samples: SAMPLE.USR made of examples/sample-users.txt, THANKS.TTL and THANKS.CAP of examples/" ||
  fail "the samples in /usr/share/doc/memroll/examples are not those of examples/"
page=$(gzip -dc "$root/usr/share/man/man1/memroll.1.gz")
unknown=()
for named in $(grep -o '/usr/[A-Za-z0-9_./@-]*[A-Za-z0-9_@-]' <<<"$page" | sort -u); do
  [ -e "$root$named" ] || unknown+=("$named")
done
source_pages=$(grep -oE '[A-Za-z_./]*(docs/[A-Za-z_./]*|\.md)\b' <<<"$page" | sort -u)
[ -z "$source_pages" ] || unknown+=($source_pages)
[ ${#unknown[@]} = 0 ] && ok "memroll's man page names only what the package holds" ||
  fail "memroll's man page names what the package does not hold: ${unknown[*]}"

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

# The README's lines that try memroll, from the copy of the samples to the
# look at the bulletin, exactly as it gives them, but with the package's
# files where the package puts them: run by sh as a user who may not write
# /usr/share/doc (nobody, when this runs as root; otherwise the files are
# the caller's, and only the lines are shown to work), in a home of their own,
# with the packaged memroll first on PATH.
readme=$doc/README
lines=$(sed -n '/^  cp -r \/usr\/share\/doc\/memroll\/examples /,/^  iconv /s/^  //p' "$readme")
if [ "$(grep -c . <<<"$lines")" != 3 ]; then
  fail "the README shows no lines that copy the samples, run memroll on them and show the bulletin"
else
  try=$work/try
  mkdir -p "$try/home" "$try/bin"
  printf '#!/bin/sh\nexec %s "$@"\n' "${wrapper[*]:+${wrapper[*]} }$exe" >"$try/bin/memroll"
  chmod 755 "$try/bin/memroll" "$work"
  # The package's files are root's, as dpkg puts them: run as nobody, who
  # may not write them, when this runs as root.
  as=()
  if [ "$(id -u)" = 0 ]; then
    chown nobody "$try/home"
    as=(runuser -u nobody --)
  fi
  script=$(sed "s|/usr/share/doc/memroll|$doc|g" <<<"$lines")
  (cd "$try/home" && setsid -w "${as[@]}" env -i HOME="$try/home" PATH="$try/bin:/usr/bin:/bin" sh -ec "$script" \
    </dev/null >"$work/try.out" 2>"$work/try.err")
  rc=$?
  read -ra argv <<<"$(sed -n 's/^memroll \(SAMPLE\.USR .*\)/\1/p' <<<"$lines")"
  mkdir "$work/try-native" && cp "$work/SAMPLE.USR" examples/THANKS.TTL examples/THANKS.CAP "$work/try-native/"
  (cd "$work/try-native" && setsid -w "$native" "${argv[@]}" </dev/null >/dev/null 2>&1)
  if [ $rc = 0 ] && [ ${#argv[@]} -ge 3 ] && cmp -s "$try/home/memroll-try/${argv[1]}" "$work/try-native/${argv[1]}" &&
    grep -q "YOUR BOARD NAME" "$work/try.out"; then
    ok "the README's lines that try memroll, as $([ ${#as[@]} -gt 0 ] && echo nobody || id -un): exit 0, the bulletin as native, shown"
  else
    fail "the README's lines that try memroll: exit $rc, $(head -c 300 "$work/try.err")"
  fi
fi
# The README says whose board the built-in texts name and how to name one's own.
grep -q "The Vantrell Knowledge Crossing" "$readme" && grep -q "title file" "$readme" &&
  grep -q "caption" "$readme" && ok "the README says the built-in heading names The Vantrell Knowledge Crossing" ||
  fail "the README does not say whose board the built-in heading names, nor how to name one's own"
exit $failed
