"""The bench's terminal row: the same memroll run drawn in an 80x25 tmux pane
and redirected, in turn, on a tmux server of the bench's own; and whether the
pane ends as it started (normal screen, same text, same cursor)."""
import os
import subprocess
import time

from common import BenchError

HERE = os.path.dirname(os.path.abspath(__file__))


class PaneError(BenchError):
    pass


def wait_until(seconds, condition):
    """True once condition() holds, False when seconds have passed."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def terminal_row(runner, memroll_args, runs, data):
    """Times runs pairs inside the pane (tools/bench/pane.sh). Returns the walls
    in microseconds drawn on the pane and redirected, whether the pane ended
    restored, and the pane's state before and after."""
    sock = "memroll-bench-%d" % os.getpid()
    conf = os.path.join(data, "tmux.conf")
    with open(conf, "w") as f:
        f.write("set -g status off\nset -g default-size 80x25\n")
    env = {k: v for k, v in os.environ.items() if k != "TMUX"}

    def tmux(*args, timeout=30):
        return subprocess.run(["tmux", "-L", sock, "-f", conf, *args], env=env, timeout=timeout,
                              capture_output=True, text=True)

    def state():
        shape = tmux("display-message", "-p", "-t", "bench",
                     "#{pane_width}x#{pane_height} alternate_on=#{alternate_on} cursor=#{cursor_x},#{cursor_y}")
        return shape.stdout + tmux("capture-pane", "-p", "-t", "bench").stdout

    outs = [os.path.join(data, "pane-tty.txt"), os.path.join(data, "pane-redirected.txt")]
    for out in outs:
        if os.path.exists(out):
            os.unlink(out)
    command = [os.path.join(HERE, "pane.sh"), sock, runner, str(runs), *outs, *memroll_args]
    try:
        tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "bench", " ".join("'%s'" % a for a in command))
        tmux("wait-for", "ready")
        if not wait_until(10, lambda: "memroll bench pane" in state()):
            raise PaneError("the tmux pane did not start")
        before = state()
        if not before.startswith("80x25 alternate_on=0"):
            raise PaneError("the pane is not 80x25 on the normal screen: " + before.splitlines()[0])
        tmux("wait-for", "-S", "go")
        tmux("wait-for", "done", timeout=600)
        restored = wait_until(10, lambda: state() == before)
        after = state()
        tmux("wait-for", "-S", "quit")
    except subprocess.TimeoutExpired as e:
        raise PaneError("tmux did not answer: %s" % " ".join(e.cmd[5:]))
    finally:
        tmux("kill-server")
        # The server leaves its socket behind when killed.
        path = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(), sock)
        if os.path.exists(path):
            os.unlink(path)

    walls = []
    for out in outs:
        lines = [line.split() for line in open(out)]
        if len(lines) != runs or any(code != "0" for _, _, code in lines):
            raise PaneError("a run in the pane failed:\n" + open(out).read())
        walls.append([int(wall) for wall, _, _ in lines])
    return walls[0], walls[1], restored, before, after
