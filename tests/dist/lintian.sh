#!/usr/bin/env bash
# lintian on Debian packages: fails on any error or warning but one that a
# package made outside Debian cannot mend (its first changelog entry closes
# no "intent to package" bug of Debian's). Info tags are shown, not fatal.
#   tests/dist/lintian.sh DEB...
set -euo pipefail
if ! command -v lintian >/dev/null; then
  echo "FAIL: lintian is not installed (apt-get install lintian): $* not checked" >&2
  exit 1
fi
echo "lintian $*"
lintian --display-info --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$@"
echo "ok (lintian): no error and no warning in $*"
