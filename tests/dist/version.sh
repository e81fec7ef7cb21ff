#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt's project(), which CMake
# reads and gives here: the Debian changelog's top entry is that version with
# a Debian revision, and no page of README.md, docs/, man/ or
# packaging/*/README* spells it out (they write VERSION).
#   tests/dist/version.sh SOURCE_DIR VERSION
set -uo pipefail
cd "${1:?usage: version.sh SOURCE_DIR VERSION}" || exit 1
version=${2:?usage: version.sh SOURCE_DIR VERSION}
failed=0
top=$(head -n 1 packaging/changelog)
if [[ $top =~ ^memroll\ \(${version//./\\.}-[0-9]+\)\  ]]; then
  echo "ok: the changelog's top entry is for $version: $top"
else
  echo "FAIL: packaging/changelog's top entry is not for $version-REVISION: $top" >&2
  failed=1
fi
if spelled=$(grep -rnF -- "$version" README.md docs man packaging/*/README*); then
  echo "FAIL: these pages spell out the version $version (write VERSION):" >&2
  echo "$spelled" >&2
  failed=1
else
  echo "ok: no page spells out the version $version"
fi
exit $failed
