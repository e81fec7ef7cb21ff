#!/usr/bin/env bash
# tools/bench/pane.sh SOCKET RUNNER RUNS TTY_OUT REDIRECTED_OUT MEMROLL ARGS...
#
# What runs inside the bench's 80x25 tmux pane (tools/bench/pane.py starts
# it): shows a prompt, says "ready" and waits for "go" on the tmux server
# SOCKET, then times RUNS pairs of the same memroll run, one drawing on the
# pane (appended to TTY_OUT) and one redirected (to REDIRECTED_OUT), in turn,
# through RUNNER (bench_run). Says "done" and stays open until "quit", so that
# the pane can be read as memroll left it. No set -e: whatever happens, the
# bench must hear "done".
sock=$1 runner=$2 runs=$3 tty_out=$4 redirected_out=$5
shift 5
bulletin=$3   # of: MEMROLL USERS_file BULLETIN_file level
tmx() { tmux -L "$sock" "$@"; }
# Each run creates its bulletin: the last one is removed first.
run() { rm -f "$bulletin"; "$runner" "$@"; }

printf 'memroll bench pane\n$ '
tmx wait-for -S ready
tmx wait-for go
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
        run --tty -o "$tty_out" "$@"
        run -o "$redirected_out" "$@"
    else
        run -o "$redirected_out" "$@"
        run --tty -o "$tty_out" "$@"
    fi
done
tmx wait-for -S done
tmx wait-for quit
