#!/usr/bin/env bash
# The amd64 package and the example units under a real systemd, run as
# docs/nightly.md says, in a Debian root of the machine's own release made by
# debootstrap (once: it is kept in CACHE_DIR) and booted by systemd-nspawn,
# so that nothing touches the machine itself. There:
# - installing the package enables and starts nothing;
# - a bulletin for a board under /srv (the example thanks.conf as it is)
#   and one under each of /home, /opt, /var and /mnt (the example's paths
#   edited, a title file added), its timer enabled and started, its
#   service started: each writes the bulletin memroll writes, in the unit's
#   own sandbox;
# - the docs' drop-in that narrows the sandbox to the board's folder lets
#   that bulletin be written and keeps a board elsewhere from being written,
#   which the journal tells;
# - apt-get remove stops every instance, apt-get purge leaves no link to one;
# - the example memroll.service and memroll.timer by hand after make install,
#   for the same boards, and narrowed as their comment says.
# Needs root, to boot the container; skips, saying so, without it.
#   tests/dist/systemd.sh DEB MEMROLL MKUSERS CACHE_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "${1:?usage: systemd.sh DEB MEMROLL MKUSERS CACHE_DIR}")
native=$(realpath "${2:?}")
mkusers=$(realpath "${3:?}")
cache=$(realpath -m "${4:?}")
failed=0
fail() { echo "FAIL (systemd): $*" >&2; failed=1; }
ok() { echo "ok (systemd): $*"; }
die() { echo "FAIL (systemd): $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "SKIP (systemd): booting a container needs root: the package's units were not run under systemd"
  exit 0
fi
for tool in debootstrap systemd-nspawn nsenter; do
  command -v $tool >/dev/null || die "$tool is not installed (tools/install-deps.sh dist installs it)"
done

# The root, of the release and from the mirror the machine's apt uses.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  awk -v suite="$suite" '$2 == suite && $3 == "main" { print $1; exit }')
[ -n "$suite" ] && [ -n "$mirror" ] || die "no release named in /etc/os-release, or no mirror of it known to apt"
base=$cache/$suite
if [ ! -f "$base/.memroll-complete" ]; then
  echo "debootstrap: a $suite root in $base, once"
  rm -rf "$base" "$base.new" && mkdir -p "$cache" || exit 1
  debootstrap --variant=minbase --include=systemd "$suite" "$base.new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; die "debootstrap failed (all it said: $cache/debootstrap.log)"; }
  touch "$base.new/.memroll-complete" && mv "$base.new" "$base" || exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-systemd.XXXXXX") || exit 1
# poll SECONDS COMMAND...: until COMMAND succeeds; false after SECONDS.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# The container, while it runs: nspawn, and the container's init, whose
# end ends everything in it, as nspawn's own would not.
nspawn= leader=
finish() {
  if [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ]; then
    kill -KILL "$leader"
    poll 10 gone "$leader" || echo "FAIL (systemd): the container's init $leader did not end" >&2
  fi
  if [ -n "$nspawn" ]; then
    kill -KILL "$nspawn" 2>/dev/null
    wait "$nspawn" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
root=$work/root
cp -a "$base" "$root" || exit 1

# What memroll writes for the boards, with and without a title, on a USERS
# file whose letter cases do not depend on today's date.
printf '%s\n' "Ada Quillfeather | 20 | 000000" "bernard o'malley | 20 | 881231" "SYSOP | 110 | 000000" >"$work/users.txt"
"$mkusers" "$work/users.txt" "$root/root/USERS" || die "mkusers failed"
printf 'THANK YOU\r\n' >"$root/root/THANKS.TTL"
cp "$deb" "$root/root/memroll.deb" || exit 1
(cd "$work" && cp "$root/root/USERS" "$root/root/THANKS.TTL" . && setsid -w "$native" USERS plain 20 </dev/null >/dev/null &&
  setsid -w "$native" USERS titled 20 THANKS.TTL </dev/null >/dev/null) || die "memroll did not write the bulletins"

# Boots the root: with no systemd on the machine, nspawn stays in the
# machine's cgroup, since it has no manager to ask for a scope.
keep_unit=(--keep-unit)
[ -d /run/systemd/system ] && keep_unit=()
setsid systemd-nspawn --quiet --register=no "${keep_unit[@]}" --private-network -D "$root" -b \
  </dev/null >"$work/console.log" 2>&1 &
nspawn=$!
found_leader() {
  kill -0 "$nspawn" 2>/dev/null || die "systemd-nspawn ended: $(tail -n 20 "$work/console.log")"
  local child
  for child in $(pgrep -P "$nspawn"); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && leader=$child && return 0
  done
  return 1
}
# guest COMMAND...: runs COMMAND in the container, as root, in a plain
# environment, for at most two minutes.
guest() {
  timeout 120 nsenter --target "$leader" --all \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
booted() {
  local state
  state=$(guest systemctl is-system-running 2>/dev/null)
  [ "$state" = running ] || [ "$state" = degraded ]
}
poll 60 found_leader || die "no systemd in the container after 60 s: $(tail -n 20 "$work/console.log")"
poll 90 booted || die "the container's systemd had not started up after 90 s: $(guest systemctl is-system-running)"
ok "systemd $(guest systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') booted in a $suite root"

# units_like PATTERN: the container's units of that name, loaded or linked.
units_like() {
  guest systemctl list-units --all --plain --no-legend "$1" | awk '{ print $1 }'
  guest find /etc/systemd -name "$1" -type l
}
guest apt-get install -y -q /root/memroll.deb >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; die "apt-get install failed"; }
left=$(units_like 'memroll*')
[ -z "$left" ] && ok "installed: nothing enabled, nothing started" || fail "installing enabled or started: $left"

# The boards: NAME BASE; thanks is the example's own, under /srv.
boards=("thanks /srv" "home /home" "opt /opt" "var /var" "mnt /mnt")
guest useradd --user-group pcb || die "useradd failed"
for board in "${boards[@]}"; do
  read -r name dir <<<"$board"
  guest sh -c "mkdir -p $dir/pcb/main $dir/pcb/gen && cp /root/USERS $dir/pcb/main/ &&
    cp /root/THANKS.TTL $dir/pcb/gen/ && chown -R pcb:pcb $dir/pcb" || die "the board under $dir was not made"
done
# expect_bulletin WHAT FILE EXPECTED: the bulletin FILE (in the container)
# holds what memroll writes; else the bytes from the first difference on.
expect_bulletin() {
  cmp -s "$work/$3" "$root$2" && return 0
  local report at=0
  report=$(cmp "$work/$3" "$root$2" 2>&1)
  case $report in
  *"after byte "*) at=${report##*after byte } && at=${at%%[!0-9]*} ;;  # one is the other's start
  *" byte "*) at=${report#* byte } && at=$((${at%%[!0-9]*} - 1)) ;;
  esac
  fail "$1: $2 is not the bulletin memroll writes; from offset $at, what memroll writes, then $2:"
  od -A d -t x1z -j $at -N 32 "$work/$3" >&2
  od -A d -t x1z -j $at -N 32 "$root$2" >&2
  return 1
}
# run_unit WHAT UNIT FILE EXPECTED: starts UNIT, a run now, as the docs say
# for a check; FILE is then the bulletin EXPECTED.
run_unit() {
  guest rm -f "$3"
  if ! guest systemctl start "$2" 2>"$work/start.err"; then
    fail "$1: systemctl start $2 failed: $(cat "$work/start.err")"
    guest journalctl -u "$2" -o cat --no-pager | tail -n 5 >&2
    return 1
  fi
  expect_bulletin "$1" "$3" "$4"
}

guest mkdir -p /etc/memroll
for board in "${boards[@]}"; do
  read -r name dir <<<"$board"
  conf=/etc/memroll/$name.conf expected=titled
  if [ "$name" = thanks ]; then
    guest cp /usr/share/doc/memroll/examples/thanks.conf "$conf"
    expected=plain
  else
    guest sh -c "sed -e 's|/srv/pcb/|$dir/pcb/|' -e 's|^#\(MEMROLL_TITLE=\)|\1|' \
      /usr/share/doc/memroll/examples/thanks.conf >$conf"
  fi
  guest systemctl enable --now "memroll@$name.timer" 2>/dev/null || fail "systemctl enable --now memroll@$name.timer failed"
  [ "$(guest systemctl is-active "memroll@$name.timer")" = active ] || fail "memroll@$name.timer is not active"
  run_unit "the package, a board under $dir" "memroll@$name.service" "$dir/pcb/gen/THANKS" $expected &&
    ok "memroll@$name.timer enabled and started, and memroll@$name.service writes the bulletin under $dir"
done

# The drop-in the docs give, typed into systemctl edit (which wants a
# terminal: script gives it one).
awk '/^```ini$/ { inside = 1; next } inside && /^```$/ { exit } inside' docs/nightly.md >"$root/root/narrow.conf"
grep -qx 'ProtectSystem=strict' "$root/root/narrow.conf" && grep -qx 'ReadWritePaths=/srv/pcb/gen' "$root/root/narrow.conf" ||
  fail "docs/nightly.md gives no drop-in with ProtectSystem=strict and ReadWritePaths=/srv/pcb/gen"
sed 's|^ReadWritePaths=/srv/pcb/gen$|ReadWritePaths=/home/pcb/gen|' "$root/root/narrow.conf" >"$root/root/narrow-home.conf"
# edit UNIT DROP_IN
edit() {
  guest script -qec "SYSTEMD_EDITOR='cp /root/$2' systemctl edit $1" /dev/null </dev/null >"$work/edit.log" 2>&1 ||
    fail "systemctl edit $1 failed: $(cat "$work/edit.log")"
}
# sandbox UNIT: its ProtectSystem and ProtectHome.
sandbox() { echo "$(guest systemctl show -P ProtectSystem "$1") $(guest systemctl show -P ProtectHome "$1")"; }
edit memroll@thanks.service narrow.conf
edit memroll@home.service narrow.conf
[ "$(sandbox memroll@thanks.service)" = "strict read-only" ] ||
  fail "the docs' drop-in did not make memroll@thanks.service ProtectSystem=strict, ProtectHome=read-only"
run_unit "the docs' drop-in" memroll@thanks.service /srv/pcb/gen/THANKS plain &&
  ok "under the docs' drop-in (ProtectSystem=strict, ProtectHome=read-only, ReadWritePaths=/srv/pcb/gen) memroll@thanks writes its bulletin"
guest cp /root/USERS /home/pcb/gen/THANKS
if guest systemctl start memroll@home.service 2>/dev/null; then
  fail "under the docs' drop-in memroll@home.service wrote outside ReadWritePaths"
fi
said() {
  guest journalctl -u memroll@home.service -t memroll -o cat --no-pager | tail -n 2 | cmp -s - <(printf '%s\n' \
    "memroll: /home/pcb/gen/THANKS: Read-only file system" "memroll: Bulletin file can  not be created (exit 2)")
}
poll 10 said || fail "the journal of memroll@home does not end with its reason and message: $(guest journalctl -u memroll@home.service -t memroll -o cat --no-pager | tail -n 3)"
cmp -s "$root/root/USERS" "$root/home/pcb/gen/THANKS" || fail "the failed run did not leave /home/pcb/gen/THANKS as it was"
[ $failed = 0 ] && ok "and keeps memroll@home from writing under /home, which journalctl -u memroll@home tells"
edit memroll@home.service narrow-home.conf
run_unit "the docs' drop-in for a board under /home" memroll@home.service /home/pcb/gen/THANKS titled &&
  ok "with ReadWritePaths=/home/pcb/gen in it, memroll@home writes its bulletin"
guest systemctl revert memroll@thanks.service memroll@home.service >/dev/null 2>&1

guest apt-get remove -y -q memroll >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; die "apt-get remove failed"; }
running=$(guest systemctl list-units --state=active --plain --no-legend 'memroll@*' | awk '{ print $1 }')
[ -z "$running" ] && ok "apt-get remove stopped every instance" || fail "after apt-get remove these are still active: $running"
[ -n "$(guest find /etc/systemd/system -name 'memroll@*.timer' -type l)" ] ||
  fail "apt-get remove dropped the timers' enablement, which a reinstall would bring back"
guest apt-get purge -y -q memroll >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
left=$(guest find /etc/systemd -name 'memroll@*' -type l)
[ -z "$left" ] && ok "apt-get purge left no link to an instance" || fail "apt-get purge left $left"

# By hand: make install, then the example units copied as they are, or
# with the paths the docs name adapted to a board.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make install DESTDIR="$root" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log" >&2; die "make install failed"; }
cp examples/memroll.timer "$root/etc/systemd/system/"
for board in "${boards[@]}" "narrow /srv"; do
  read -r name dir <<<"$board"
  case $name in
  thanks) how="as it is" && cp examples/memroll.service "$root/etc/systemd/system/" ;;
  narrow) how="narrowed as its comment says" && sed -e '/^ProtectSystem=full$/d' -e 's/^#   \(ProtectSystem=strict\|ProtectHome=read-only\|ReadWritePaths=.*\)$/\1/' \
    examples/memroll.service >"$root/etc/systemd/system/memroll.service" ;;
  *) how="the board's paths adapted" && sed -e "s|/srv/pcb/main/USERS|$dir/pcb/main/USERS|" \
    -e "s|/srv/pcb/gen/THANKS|$dir/pcb/gen/THANKS|" examples/memroll.service >"$root/etc/systemd/system/memroll.service" ;;
  esac
  guest systemctl daemon-reload
  if [ "$name" = thanks ]; then
    guest systemctl enable --now memroll.timer 2>/dev/null && [ "$(guest systemctl is-active memroll.timer)" = active ] ||
      fail "systemctl enable --now memroll.timer failed"
  fi
  [ $name != narrow ] || [ "$(sandbox memroll.service)" = "strict read-only" ] ||
    fail "memroll.service's comment does not say how to make it ProtectSystem=strict, ProtectHome=read-only"
  run_unit "by hand, $name, a board under $dir" memroll.service "$dir/pcb/gen/THANKS" plain &&
    ok "by hand after make install, memroll.service ($how) writes the bulletin under $dir"
done

guest systemctl poweroff >/dev/null 2>&1
if poll 60 gone "$nspawn" && poll 10 gone "$leader"; then
  wait "$nspawn"
  nspawn= leader=
else
  fail "the container had not shut down after 60 s"
fi
exit $failed
