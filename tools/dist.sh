#!/usr/bin/env bash
# Puts every download in OUT_DIR (emptied first) and lists them in
# OUT_DIR/SHA256SUMS, for `sha256sum -c SHA256SUMS`: the DOS zip and the
# FreeDOS package MEMROLL.ZIP (from build-dos, built here if need be), the two
# Windows zips (from build-windows and build-windows-x86), and the Debian
# packages for amd64 (build-package) and arm64 (cpack run here in
# build-arm64). `make downloads` builds those first; `make dist` tests them
# too, and checks what this makes.
#   tools/dist.sh OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/dist-common.sh
out=${1:?usage: dist.sh OUT_DIR}

rm -rf "$out"
mkdir -p "$out"
tools/dist-dos.sh build-dos >/dev/null
cp "build-dos/memroll-$version-dos.zip" "$out/"
tools/dist-freedos.sh build-dos "$out" >/dev/null
tools/dist-windows.sh "$out" >/dev/null
rm -f build-arm64/*.deb
(cd build-arm64 && cpack -G DEB >/dev/null)
cp build-package/*.deb build-arm64/*.deb "$out/"
(cd "$out" && export LC_ALL=C && sha256sum -- * >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
echo "$out:"
cat "$out/SHA256SUMS"
