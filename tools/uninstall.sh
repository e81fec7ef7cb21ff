#!/usr/bin/env bash
# Removes every file that make install puts under PREFIX, below DESTDIR when
# that is set: the files BUILD's install rules put into an empty folder, so
# that nothing depends on a list kept from the install. Folders stay: PREFIX's
# own (/usr/local/bin, say) were there before.
#   tools/uninstall.sh BUILD PREFIX
set -euo pipefail
build=${1:?usage: uninstall.sh BUILD PREFIX}
# cmake --install takes a relative prefix from the current folder.
prefix=$(realpath -m -s -- "${2:?}")
stage=$(mktemp -d "${TMPDIR:-/tmp}/memroll-uninstall.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
while IFS= read -r -d '' staged; do
    file=${DESTDIR-}${staged#"$stage"}
    if [ -e "$file" ] || [ -L "$file" ]; then
        echo "-- Removing: $file"
        rm -f -- "$file"
    fi
done < <(find "$stage" ! -type d -print0)
