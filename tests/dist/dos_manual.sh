#!/usr/bin/env bash
# Checks the manual the DOS and Windows downloads carry, as plain text: it is
# written for those systems, with their paths (C:\PCB), exit codes tested
# with IF ERRORLEVEL, the DOS event file MEMEVENT.BAT, the switch /? and the
# samples, and names nothing of Linux's (/usr, /etc, memroll-nightly,
# systemd, cron).
#   tests/dist/dos_manual.sh MANUAL
set -uo pipefail
manual=${1:?usage: dos_manual.sh MANUAL}
failed=0
text=$(tr -d '\r' <"$manual")
flowing=$(tr '\n' ' ' <<<"$text" | tr -s ' ')   # words broken over lines joined again
for word in 'C:\PCB\MAIN\USERS' 'IF ERRORLEVEL' MEMEVENT.BAT 'MEMROLL /?' SAMPLE.USR THANKS.TTL 'The Vantrell Knowledge Crossing'; do
  grep -qF -- "$word" <<<"$flowing" || { echo "FAIL (manual): $manual does not name $word" >&2; failed=1; }
done
linux=$(grep -noE '/usr/|/etc/|/srv/|memroll-nightly|systemd|cron' <<<"$text")
[ -z "$linux" ] || { echo "FAIL (manual): $manual names Linux's: $(tr '\n' ' ' <<<"$linux")" >&2; failed=1; }
[ $failed = 0 ] && echo "ok (manual): $(basename "$manual") is the DOS and Windows manual"
exit $failed
