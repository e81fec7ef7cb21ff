#!/usr/bin/env bash
# tools/dist.sh empties its OUT_DIR first: named as the source, a folder
# above it, one of its folders or one of its files, it must refuse, with
# exit code 2, and remove nothing. Run on a copy of the tree's tools/ and
# CMakeLists.txt in a git checkout of its own, so that a fault empties only
# that.
#   tests/dist/out_dir.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "${1:?usage: out_dir.sh SOURCE_DIR}")
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-outdir.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
tree=$work/a/tree
mkdir -p "$tree"
tar -C "$source_dir" --exclude=node_modules -cf - tools CMakeLists.txt | tar -C "$tree" -xf - ||
  { echo "FAIL: the copy of tools/ failed" >&2; exit 1; }
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }
git -C "$tree" init -q && git -C "$tree" add -A &&
  git -C "$tree" -c user.name=t -c user.email=t@t commit -q -m tree || { echo "FAIL: no git checkout" >&2; exit 1; }
files=$(cd "$tree" && find . | LC_ALL=C sort)
failed=0
# OUT_DIR | the folder it is named from
for named in ".|$tree" "..|$tree" "$work/a|$tree" "tools|$tree" "tools/bench/|$tree" "CMakeLists.txt|$tree" \
  "../tree|$tree/tools"; do
  out=${named%|*} from=${named#*|}
  (cd "$from" && setsid -w bash "$tree/tools/dist.sh" "$out" </dev/null >"$work/out" 2>"$work/err")
  rc=$?
  if [ $rc = 2 ] && [ "$(cd "$tree" && find . | LC_ALL=C sort)" = "$files" ]; then
    echo "ok: dist.sh $out (from ${from#"$work"/}): refused, nothing removed: $(cat "$work/err")"
  else
    echo "FAIL: dist.sh $out (from ${from#"$work"/}): exit $rc, $(cat "$work/err" | head -n 3)" >&2
    failed=1
    break
  fi
done
exit $failed
