#!/usr/bin/env bash
# tools/bench.sh MEMROLL DATA_DIR
#
# Times memroll against `cat USERS_file > /dev/null` on USERS files of 1,000,
# 100,000 and 1,000,000 records with none, a quarter and all of them at the
# target level, made under DATA_DIR. Each figure is the median of BENCH_RUNS
# (default 5) runs, memroll and cat interleaved on a warm page cache, with
# standard output on /dev/null and no controlling terminal. Then the same
# 1,000,000-record, quarter-matching run inside an 80x25 tmux pane, against
# redirected runs made in between, and a check that the pane ends as it was.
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
top=$(dirname "$tools")
runs=${BENCH_RUNS:-5}
cat=$(command -v cat)
level=20 other=30

[ -x "$memroll" ] || { echo "bench: no program at $memroll" >&2; exit 2; }

# The runner and the file maker, built here so that the bench needs nothing
# from the build but memroll.
cxx=${CXX:-g++}
runner=$data/bench_run
gen=$data/bench_gen
if [ ! -x "$runner" ] || [ "$tools/bench_run.cpp" -nt "$runner" ]; then
    "$cxx" -std=c++20 -O2 -Wl,--as-needed "$tools/bench_run.cpp" -o "$runner"
fi
if [ ! -x "$gen" ] || [ "$tools/bench_gen.cpp" -nt "$gen" ] || [ "$tools/userfile.cpp" -nt "$gen" ]; then
    "$cxx" -std=c++20 -O2 -I"$tools" -I"$top/src" "$tools/bench_gen.cpp" "$tools/userfile.cpp" -o "$gen"
fi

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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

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
# (KiB); a failed run ends the bench. The last run's bulletin is written out
# first, so that no run pays for writing back an earlier one's.
run_once() {
    local line code
    if [ -f "$data/BULLETIN" ]; then sync "$data/BULLETIN"; fi
    line=$("$runner" "$@")
    read -r run_wall run_peak code <<<"$line"
    if [ "$code" != 0 ]; then
        echo "bench: $* exited with $code" >&2
        exit 2
    fi
}

declare -A ratio_of peak_of
rows=()
for n in "${sizes[@]}"; do
    for match in none quarter all; do
        case $match in
            none) f=$data/USERS-$n-all target=$((level + 1)) ;;
            quarter) f=$data/USERS-$n-quarter target=$level ;;
            all) f=$data/USERS-$n-all target=$level ;;
        esac
        args=("$memroll" "$f" "$data/BULLETIN" "$target")
        cat "$f" >/dev/null
        run_once "${args[@]}"
        m_walls=() c_walls=() peaks=()
        for ((i = 0; i < runs; i++)); do
            for which in $((i % 2)) $((1 - i % 2)); do
                if [ "$which" = 0 ]; then
                    run_once "$cat" "$f"
                    c_walls+=("$run_wall")
                else
                    run_once "${args[@]}"
                    m_walls+=("$run_wall") peaks+=("$run_peak")
                fi
            done
        done
        m=$(printf '%s\n' "${m_walls[@]}" | median)
        c=$(printf '%s\n' "${c_walls[@]}" | median)
        p=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
        r=$(ratio "$m" "$c")
        ratio_of[$n-$match]=$r
        peak_of[$n-$match]=$p
        rows+=("$(printf '%6s  %10s  %-8s  %10s  %8s  %9s' "$r" "${label[$n]}" "$match" "$(ms "$m")" "$(ms "$c")" "$p")")
    done
done

echo "memroll against cat, median of $runs runs each, standard output on /dev/null, no terminal"
echo
printf '%6s  %10s  %-8s  %10s  %8s  %9s\n' ratio records matching "memroll ms" "cat ms" "peak KiB"
printf '%s\n' "${rows[@]}"
run_once /bin/true
echo "(the peak includes the runner's own image before the exec: $run_peak KiB for /bin/true)"

verdict "$(le "${ratio_of[1000000-none]}" 1.3 && echo 1 || echo 0)" \
    "1,000,000 records, none matching: ${ratio_of[1000000-none]} x cat (at most 1.3)"
verdict "$(le "${ratio_of[1000000-quarter]}" 2.0 && echo 1 || echo 0)" \
    "1,000,000 records, a quarter matching: ${ratio_of[1000000-quarter]} x cat (at most 2.0)"
worst_gap=0 worst_peak=0
for match in none quarter all; do
    a=${peak_of[1000-$match]} b=${peak_of[1000000-$match]}
    gap=$((b > a ? b - a : a - b))
    worst_gap=$((gap > worst_gap ? gap : worst_gap))
    worst_peak=$((a > worst_peak ? a : worst_peak))
    worst_peak=$((b > worst_peak ? b : worst_peak))
done
verdict "$((worst_gap <= 1024 ? 1 : 0))" \
    "peak memory at 1,000 and 1,000,000 records differs by at most $worst_gap KiB (within 1024)"
verdict "$((worst_peak < 8192 ? 1 : 0))" \
    "peak memory at most $worst_peak KiB (under 8192)"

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
        "bash '$self' --pane '$sock' '$runner' $runs '$tty_out' '$redir_out' '$memroll' '$f' '$data/BULLETIN' $level"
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
    echo "the same 1,000,000-record run, a quarter matching, in an 80x25 tmux pane, median of $runs runs"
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
