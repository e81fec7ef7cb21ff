#!/usr/bin/env bash
# tools/bench.sh MEMROLL DATA_DIR
#
# Times memroll against `cat USERS_file > /dev/null` on USERS files of 1,000,
# 100,000 and 1,000,000 records with none, a quarter and all of them at the
# target level, made under DATA_DIR, beside a program that only reads the file
# (tools/bench/floor.cpp) and a Python script that makes the same bulletin
# (tools/bench/roster.py). Runs are made in rounds, in turn, on a warm page
# cache, with standard output on /dev/null and no controlling terminal; each
# figure is the median of BENCH_PAIRS (default 21, at least 9) rounds' ratios
# to cat. Then the same 1,000,000-record, quarter-matching run inside an 80x25
# tmux pane, against redirected runs made in between, and a check that the
# pane ends as it was.
#
# Prints the table (ratios first) and PASS or FAIL for each target; exits 1
# if a target is missed, 2 if the bench itself could not run.
set -euo pipefail

if [ "${1:-}" = --pane ]; then
    # Inside the tmux pane: wait for the go, run, report, stay open until quit.
    # No set -e here: whatever happens, the bench must hear "done".
    set +e
    shift
    sock=$1 runner=$2 runs=$3 tty_out=$4 redir_out=$5
    shift 5
    bulletin=$3   # of: memroll USERS_file BULLETIN_file level
    tmx() { tmux -L "$sock" "$@"; }
    run() { sync "$bulletin" 2>/dev/null; "$runner" "$@"; }
    printf 'memroll bench pane\n$ '
    tmx wait-for -S ready
    tmx wait-for go
    for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
            run --tty -o "$tty_out" "$@"
            run -o "$redir_out" "$@"
        else
            run -o "$redir_out" "$@"
            run --tty -o "$tty_out" "$@"
        fi
    done
    tmx wait-for -S done
    tmx wait-for quit
    exit 0
fi

if [ $# -ne 2 ]; then
    echo "usage: tools/bench.sh MEMROLL DATA_DIR" >&2
    exit 2
fi
memroll=$(realpath "$1")
mkdir -p "$2"
data=$(realpath "$2")
self=$(realpath "$0")
tools=$(dirname "$self")
pairs=${BENCH_PAIRS:-21}
cat=$(command -v cat)
level=20 other=30
# Memory must not grow with the file: from 100,000 records on every fixed
# buffer is full, so the typical (median) peak at 1,000,000 records may
# differ from the one there only by what moves from run to run anyway: the
# kernel maps more or fewer pages of the loader and the C library each time,
# and even the peak of /bin/true moves by some 100 KiB. A file of 1,000
# records fills the buffers only in part (it is read in small pieces), so its
# peak may be lower, never higher.
peak_slack=96

[ -x "$memroll" ] || { echo "bench: no program at $memroll" >&2; exit 2; }
# The Python script only stands beside the targets, and it is slow: it gets
# the fewest pairs a figure here may have.
python_pairs=9
if ! [ "$pairs" -ge 9 ] 2>/dev/null; then
    echo "bench: BENCH_PAIRS must be a number of at least 9 (a median of fewer is noise)" >&2
    exit 2
fi
# The interpreter itself, not a version manager's shim script in front of it.
python=${PYTHON:-}
if [ -z "$python" ]; then
    python=$(command -v python3 || true)
    if command -v pyenv >/dev/null && pyenv which python3 >/dev/null 2>&1; then
        python=$(pyenv which python3)
    fi
fi
[ -n "$python" ] || { echo "bench: no python3 for the Python row" >&2; exit 2; }

# The runner, the read floor and the file maker: built by CMake with
# MEMROLL_BENCH=ON, beside memroll.
helpers=${BENCH_HELPERS:-$(dirname "$memroll")/tools/bench}
runner=$helpers/bench_run
floor=$helpers/bench_floor
gen=$helpers/bench_gen
for helper in "$runner" "$floor" "$gen"; do
    [ -x "$helper" ] || { echo "bench: no $helper (configure with -DMEMROLL_BENCH=ON)" >&2; exit 2; }
done

sizes=(1000 100000 1000000)
declare -A label=([1000]=1,000 [100000]=100,000 [1000000]=1,000,000)

# Two files per size: every record at the level (none match the level above
# it, all match the level itself) and a quarter of them at the level.
for n in "${sizes[@]}"; do
    for kind in all quarter; do
        f=$data/USERS-$n-$kind
        every=1
        [ $kind = quarter ] && every=4
        if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne $((n * 400)) ] || [ "$gen" -nt "$f" ]; then
            "$gen" "$f" "$n" $level $every $other
        fi
    done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
two() { awk -v a="$1" 'BEGIN { printf "%.2f", a }'; }

failed=0
verdicts=()
verdict() {  # verdict OK TEXT
    if [ "$1" = 1 ]; then
        verdicts+=("PASS  $2")
    else
        verdicts+=("FAIL  $2")
        failed=1
    fi
}

# run_once PROGRAM ARGS...: one measured run into run_wall (us) and run_peak
# (KiB); a failed run ends the bench. Each run creates its bulletin: the last
# one is removed first, before its pages are written back, so that no run
# pays for an earlier one's. With replace=1 the last bulletin is left in
# place, written out, as yesterday's would be, and the run empties it.
replace=0
run_once() {
    local line code
    if [ $replace = 1 ]; then
        sync "$data"/BULLETIN* 2>/dev/null || true
    else
        rm -f "$data"/BULLETIN*
    fi
    line=$("$runner" "$@")
    read -r run_wall run_peak code <<<"$line"
    if [ "$code" != 0 ]; then
        echo "bench: $* exited with $code" >&2
        exit 2
    fi
}

# in_turn ROUNDS PROGRAM ARGS...: ROUNDS pairs of one run of the program and
# one of cat on the same file ($f), cat first in even rounds and second in
# odd ones. Sets pair_ratio, the median of the rounds' ratios to their own
# cat run, the median walls prog_wall and cat_wall (us), and the largest and
# the median peak of the program, prog_peak and prog_typical_peak (KiB).
in_turn() {
    local rounds=$1 i which ratios=() walls=() cats=() peaks=() w c
    shift
    for ((i = 0; i < rounds; i++)); do
        for which in $((i % 2)) $((1 - i % 2)); do
            if [ "$which" = 0 ]; then
                run_once "$cat" "$f"
                c=$run_wall
            else
                run_once "$@"
                w=$run_wall
                peaks+=("$run_peak")
            fi
        done
        ratios+=("$(ratio "$w" "$c")") walls+=("$w") cats+=("$c")
    done
    pair_ratio=$(printf '%s\n' "${ratios[@]}" | median)
    prog_wall=$(printf '%s\n' "${walls[@]}" | median)
    cat_wall=$(printf '%s\n' "${cats[@]}" | median)
    prog_peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
    prog_typical_peak=$(printf '%s\n' "${peaks[@]}" | median)
}

# memroll, the pread floor and the Python script are each timed in rounds of
# their own against cat, so that nothing else runs between the two runs of a
# pair. At 1,000 records a run is mostly the start of a process, which the
# scheduler of a busy machine jitters most, so it gets five times the rounds.
declare -A ratio_of peak_of typical_peak_of
rows=()
for n in "${sizes[@]}"; do
    rounds=$pairs
    [ "$n" -le 1000 ] && rounds=$((pairs * 5))
    for match in none quarter all; do
        case $match in
            none) f=$data/USERS-$n-all target=$((level + 1)) ;;
            quarter) f=$data/USERS-$n-quarter target=$level ;;
            all) f=$data/USERS-$n-all target=$level ;;
        esac
        m_args=("$memroll" "$f" "$data/BULLETIN" "$target")
        p_args=("$python" "$tools/bench/roster.py" "$f" "$data/BULLETIN-python" "$target")
        cat "$f" >/dev/null
        run_once "${m_args[@]}"
        mv "$data/BULLETIN" "$data/check-memroll"
        run_once "${p_args[@]}"
        if ! cmp -s "$data/check-memroll" "$data/BULLETIN-python"; then
            echo "bench: the Python script's bulletin differs from memroll's for $f at level $target" >&2
            exit 2
        fi
        in_turn "$rounds" "${m_args[@]}"
        r=$pair_ratio mm=$prog_wall cm=$cat_wall p=$prog_peak tp=$prog_typical_peak
        in_turn "$rounds" "$floor" "$f"
        rf=$pair_ratio
        in_turn "$python_pairs" "${p_args[@]}"
        rp=$pair_ratio
        ratio_of[$n-$match]=$r
        peak_of[$n-$match]=$p
        typical_peak_of[$n-$match]=$tp
        rows+=("$(printf '%7s  %10s  %-8s  %7s  %7s  %10s  %8s  %9s' "$(two "$r")" "${label[$n]}" "$match" \
            "$(two "$rf")" "$(two "$rp")" "$(ms "$mm")" "$(ms "$cm")" "$p")")
    done
done

# What replacing the last bulletin costs, beside creating it: the filesystem
# frees the old file's pages and blocks when it is emptied.
declare -A replace_ratio
for n in 1000 1000000; do
    f=$data/USERS-$n-all
    rounds=$pairs
    [ "$n" -le 1000 ] && rounds=$((pairs * 5))
    ratios=()
    for ((i = 0; i < rounds; i++)); do
        for which in $((i % 2)) $((1 - i % 2)); do
            replace=$which
            run_once "$memroll" "$f" "$data/BULLETIN" $level
            if [ $which = 1 ]; then over=$run_wall; else fresh=$run_wall; fi
        done
        ratios+=("$(ratio "$over" "$fresh")")
    done
    replace=0
    replace_ratio[$n]=$(printf '%s\n' "${ratios[@]}" | median)
done

read -r _ fork_peak _ <<<"$("$runner" --fork-only)"
echo "memroll against cat, page cache warm, standard output on /dev/null, no terminal;"
echo "each ratio is the median over $pairs pairs of runs in turn with cat ($((pairs * 5)) at 1,000 records),"
echo "python's over $python_pairs"
echo
printf '%7s  %10s  %-8s  %7s  %7s  %10s  %8s  %9s\n' memroll records matching "pread" python "memroll ms" "cat ms" "peak KiB"
printf '%s\n' "${rows[@]}"
echo
echo "pread: a program that only reads the file, 1,024 records a call, as memroll does."
echo "python: tools/bench/roster.py, the same bulletin from a short script (checked byte for byte)."
echo "peak: memroll's largest resident set over its runs (ru_maxrss): its code, the C library"
echo "pages it touches, its stack and its fixed buffers; the forked runner holds $fork_peak KiB of it."
if command -v readelf >/dev/null; then
    echo "memroll loads: $(readelf -d "$memroll" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
fi
echo "Each run above creates its bulletin. Replacing the last run's bulletin instead (written out"
echo "to disk first) takes $(two "${replace_ratio[1000]}") times as long at 1,000 records, all matching, and"
echo "$(two "${replace_ratio[1000000]}") times at 1,000,000: the filesystem's work of emptying it."

verdict "$(le "$(two "${ratio_of[1000000-none]}")" 1.00 && echo 1 || echo 0)" \
    "1,000,000 records, none matching: $(two "${ratio_of[1000000-none]}") x cat (at most 1.00)"
verdict "$(le "$(two "${ratio_of[1000000-quarter]}")" 1.10 && echo 1 || echo 0)" \
    "1,000,000 records, a quarter matching: $(two "${ratio_of[1000000-quarter]}") x cat (at most 1.10)"
verdict "$(le "$(two "${ratio_of[1000000-all]}")" 1.60 && echo 1 || echo 0)" \
    "1,000,000 records, all matching: $(two "${ratio_of[1000000-all]}") x cat (at most 1.60)"
verdict "$(le "$(two "${ratio_of[1000-all]}")" 1.05 && echo 1 || echo 0)" \
    "1,000 records, all matching (the start): $(two "${ratio_of[1000-all]}") x cat (at most 1.05)"
worst_gap=0 worst_peak=0 small_above=0
for match in none quarter all; do
    a=${typical_peak_of[100000-$match]} b=${typical_peak_of[1000000-$match]} small=${typical_peak_of[1000-$match]}
    gap=$((b > a ? b - a : a - b))
    worst_gap=$((gap > worst_gap ? gap : worst_gap))
    if ((small > b)); then small_above=1; fi
    for n in "${sizes[@]}"; do
        p=${peak_of[$n-$match]}
        worst_peak=$((p > worst_peak ? p : worst_peak))
    done
done
verdict "$((worst_peak <= 2048 ? 1 : 0))" "peak memory at most $worst_peak KiB (at most 2048)"
verdict "$((worst_gap <= peak_slack && small_above == 0 ? 1 : 0))" \
    "peak memory flat: typical peaks at 100,000 and 1,000,000 records $worst_gap KiB apart (at most $peak_slack), 1,000 no higher"

# The terminal row.
echo
sock=memroll-bench-$$
tmx() { env -u TMUX tmux -L "$sock" -f "$data/tmux.conf" "$@"; }
# The server leaves its socket behind when killed.
cleanup() {
    tmx kill-server >/dev/null 2>&1 || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
}
# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false on time out.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.02
    done
}
pane_state() {
    tmx display-message -p -t bench '#{pane_width}x#{pane_height} alternate_on=#{alternate_on} cursor=#{cursor_x},#{cursor_y}'
    tmx capture-pane -p -t bench
}
shows_prompt() { pane_state | grep -q '^memroll bench pane$'; }
state_is() { [ "$(pane_state)" = "$1" ]; }

if ! command -v tmux >/dev/null; then
    verdict 0 "terminal: tmux is not installed"
else
    trap cleanup EXIT
    printf 'set -g status off\nset -g default-size 80x25\n' >"$data/tmux.conf"
    tty_out=$data/pane-tty.txt redir_out=$data/pane-redirected.txt
    rm -f "$tty_out" "$redir_out"
    f=$data/USERS-1000000-quarter
    cat "$f" >/dev/null
    tmx new-session -d -x 80 -y 25 -s bench \
        "bash '$self' --pane '$sock' '$runner' $pairs '$tty_out' '$redir_out' '$memroll' '$f' '$data/BULLETIN' $level"
    if ! timeout 30 env -u TMUX tmux -L "$sock" wait-for ready || ! wait_until 10 shows_prompt; then
        echo "bench: the tmux pane did not start" >&2
        exit 2
    fi
    before=$(pane_state)
    case $before in
        80x25\ alternate_on=0*) ;;
        *) echo "bench: the pane is not 80x25 on the normal screen: ${before%%$'\n'*}" >&2; exit 2 ;;
    esac
    tmx wait-for -S go
    if ! timeout 600 env -u TMUX tmux -L "$sock" wait-for done; then
        echo "bench: the runs in the pane did not finish" >&2
        exit 2
    fi
    restored=1
    wait_until 10 state_is "$before" || restored=0
    after=$(pane_state)
    tmx wait-for -S quit
    cleanup
    trap - EXIT

    if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$tty_out" "$redir_out"; then
        echo "bench: a run in the pane failed:" >&2
        cat "$tty_out" "$redir_out" >&2
        exit 2
    fi
    t=$(median <"$tty_out")
    d=$(median <"$redir_out")
    r=$(ratio "$t" "$d")
    echo "the same 1,000,000-record run, a quarter matching, in an 80x25 tmux pane, median of $pairs runs"
    echo
    printf '%6s  %10s  %13s\n' ratio "pane ms" "redirected ms"
    printf '%6s  %10s  %13s\n' "$r" "$(ms "$t")" "$(ms "$d")"
    verdict "$(le "$r" 2.0 && echo 1 || echo 0)" "in a tmux pane: $r x the redirected run (at most 2.0)"
    if [ $restored = 1 ]; then
        verdict 1 "the pane ends restored: normal screen, same text and cursor"
    else
        verdict 0 "the pane ends restored: before and after differ"
        diff <(echo "$before") <(echo "$after") >&2 || true
    fi
fi

echo
printf '%s\n' "${verdicts[@]}"
exit $failed
