#!/usr/bin/env python3
"""Start-up, memory and idle cost of korvane-tray against a bare Qt tray application.

Each application runs alone on a private X server (Xvfb) with a window manager (openbox) and an
XEmbed tray (trayer), on a private session bus, with a fresh temporary HOME. The harness waits
for the tray icon, clicks it with xdotool, waits for the popover to be painted with its content
and then reads the process's figures from /proc:

  start     ms from process start to the first paint of the popover's content row that only
            exists once the content is there (korvane-tray: a profile row, which needs a
            refresh from the service; the bare application: its last label). Read through the
            test probe (KORVANE_PROBE_SOCKET, LD_PRELOAD), preloaded into both applications.
  memory    VmRSS, PSS and private dirty pages (smaps_rollup) after start, and again after the
            service has printed 500 lines that reach the activity log (the bare application
            does nothing there).
  idle      CPU time (utime + stime, and that of waited-for children) and wake-ups (voluntary +
            involuntary context switches of every thread) over the idle window, with the
            popover closed.

korvane-tray starts the stand-in service beside it (bin/korvane) on 127.0.0.1:43200 with the
scenario bench/tray-world.json; the port must be free. The figures of korvane-tray are given as
ratios to those of the bare application measured in the same round.

Run it through scripts/bench, which builds what it needs.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
SERVICE_PORT = 43200
TRAYER = ["trayer", "--SetDockType", "true", "--edge", "top", "--align", "right", "--widthtype", "pixel",
          "--width", "96", "--heighttype", "pixel", "--height", "24", "--transparent", "false"]
LOG_LINES = 500
BURST_LINES = 20000
# The settings window's pages, by the key of their sidebar button.
SETTINGS_PAGES = ("profiles", "tunnels", "publications", "diagnostics", "logs", "settings", "feedback", "about")
DCONF_SERVICE = Path("/usr/libexec/dconf-service")


class BenchError(Exception):
    pass


def wait_for(what, predicate, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise BenchError(f"timed out waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------
# /proc figures

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def proc_status_kb(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    raise BenchError(f"no {key} in /proc/{pid}/status")


def memory(pid):
    """VmRSS; PSS (shared pages split among the processes that map them); private dirty pages
    (heap, stacks, written library data: what the process alone costs, whatever else runs).

    PSS, and private clean pages, move with what else runs on the machine: a library file that no
    other process maps counts whole to this one, and a little when every Qt program maps it."""
    rollup = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
            rollup[parts[0][:-1]] = int(parts[1])
    return {"rss_kb": proc_status_kb(pid, "VmRSS"), "pss_kb": rollup.get("Pss"),
            "dirty_kb": rollup.get("Private_Dirty", 0)}


def cpu_seconds(pid):
    """(the process's own utime + stime, that of its children it has waited for), in seconds."""
    # The command name may hold blanks or brackets: the fields start after the last ")".
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    utime, stime, cutime, cstime = (int(value) for value in fields[11:15])
    return (utime + stime) / CLOCK_TICKS, (cutime + cstime) / CLOCK_TICKS


def wakeups_by_thread(pid):
    """{tid: (thread name, context switches)} of the threads alive now."""
    result = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            text = (task / "status").read_text()
        except OSError:
            continue
        result[task.name] = (name, sum(int(line.split()[1]) for line in text.splitlines()
                                       if line.startswith(("voluntary_ctxt_switches:",
                                                           "nonvoluntary_ctxt_switches:"))))
    return result


def thread_count(pid):
    return len(list(Path(f"/proc/{pid}/task").iterdir()))


def children(pid):
    result = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            result += [int(c) for c in (task / "children").read_text().split()]
        except OSError:
            pass
    return result


# ---------------------------------------------------------------------------------------------
# The desktop: a session bus, an X server, a window manager and a tray

class Desktop:
    def __init__(self, root):
        self.root = root
        self.processes = []
        self.env = {}

    def start(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--print-address=1",
             f"--config-file={SOURCE_DIR / 'tests/support/private-session-bus.conf'}"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise BenchError("the session bus did not start")

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise BenchError("Xvfb did not start")

        self.env = {"DISPLAY": ":" + number.decode().strip(), "DBUS_SESSION_BUS_ADDRESS": address,
                    "QT_QPA_PLATFORM": "xcb"}
        self.client(["openbox", "--sm-disable"])
        self.tray = self.client(TRAYER)
        wait_for("the tray", lambda: self.tray_window() is not None, 20)

    def client(self, arguments, extra_env=None):
        process = subprocess.Popen(arguments, env=self.environment(extra_env), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "SESSION_MANAGER", "LD_PRELOAD")}
        env.update(self.env)
        env.update(extra or {})
        return env

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=self.environment(), capture_output=True, text=True,
                                timeout=20)
        if result.returncode != 0:
            return None
        return result.stdout

    def tray_window(self):
        found = self.xdotool("search", "--classname", "trayer")
        return found.split()[0] if found else None

    def click(self, x, y):
        if self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1") is None:
            raise BenchError(f"xdotool could not click at {x},{y}")

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process, 3)


def stop_process(process, timeout):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ---------------------------------------------------------------------------------------------
# The probe inside the application

class Probe:
    def __init__(self, path):
        self.path = path

    def ask(self, request, timeout=5):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(timeout)
            connection.connect(str(self.path))
            connection.sendall(request.encode() + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = connection.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def try_ask(self, request):
        try:
            return self.ask(request)
        except (OSError, ValueError):
            return None


def rect_of(answer):
    """The place in the probe's answer (global x, y, w, h), or None."""
    if not isinstance(answer, dict):
        return None
    try:
        x, y, w, h = (int(answer[k]) for k in ("x", "y", "w", "h"))
    except (KeyError, TypeError, ValueError):
        return None
    return (x, y, w, h) if w > 0 and h > 0 else None


def painted_ms(answer):
    """The probe answers a number of milliseconds, or null before the first paint."""
    if isinstance(answer, (int, float)) and not isinstance(answer, bool):
        return float(answer)
    return None


# ---------------------------------------------------------------------------------------------
# One application, one round

class App:
    def __init__(self, name, executable, content_row, extra_env=None, service=False):
        self.name = name
        self.executable = executable
        self.content_row = content_row
        self.extra_env = extra_env or {}
        self.service = service


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.5)
        return probe.connect_ex(("127.0.0.1", port)) != 0


def post_standin(data_home, path, payload):
    """Asks the stand-in for one of its test hooks (path under /_standin/)."""
    token = (data_home / "Korvane" / "control.token").read_text().strip()
    body = json.dumps(payload).encode()
    with socket.create_connection(("127.0.0.1", SERVICE_PORT), timeout=10) as connection:
        connection.sendall(b"POST /_standin/" + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           b"Content-Type: application/json\r\nX-Korvane-Token: " + token.encode()
                           + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        reply = b""
        while chunk := connection.recv(65536):
            reply += chunk
    if not reply.startswith(b"HTTP/1.1 200"):
        raise BenchError("the stand-in refused the " + path + " request: " + reply[:200].decode(errors="replace"))


def post_output_lines(data_home, count, message="bench output line"):
    post_standin(data_home, "output", {"count": count, "message": message})


def post_flood(data_home, seconds, message, exit_status):
    post_standin(data_home, "flood", {"seconds": int(seconds), "message": message, "exit_status": exit_status})


def flood_line_count(data_home):
    """The number of lines the stand-in says it wrote in its flood (its "flood ended" line), or None."""
    log = data_home / "Korvane" / "logs" / "activity.jsonl"
    try:
        text = log.read_text(errors="replace")
    except OSError:
        return None
    for line in reversed(text.splitlines()):
        if "flood ended" in line:
            try:
                message = json.loads(line).get("message", "")
            except ValueError:
                continue
            for field in message.split():
                if field.startswith("lines="):
                    return int(field[len("lines="):])
    return None


def activity_lines_with(data_home, fragment):
    log = data_home / "Korvane" / "logs" / "activity.jsonl"
    try:
        return sum(1 for line in log.read_text(errors="replace").splitlines() if fragment in line)
    except OSError:
        return 0


def write_large_world(path, profiles=60, tunnels=300, publications=300):
    """A stand-in scenario of a large world with long names: every profile logged in, the tunnels
    and publications spread over the profiles."""
    colors = ("green", "blue", "purple", "orange", "red", "teal", "pink", "yellow")
    names = ["work"] + [f"team-{index:02d}-platform-infrastructure" for index in range(1, profiles)]
    config_profiles = {}
    for index, name in enumerate(names):
        config_profiles[name] = {
            "DisplayName": f"Platform infrastructure team number {index:02d} (production, europe-west)",
            "Icon": "briefcase.fill", "Color": colors[index % len(colors)],
            "Hostname": f"korvane-{name}-router-hostname-{index:02d}",
            "Suffixes": [f"tailnet-{index:02d}-production.example-corporation.ts.net",
                         f"tailnet-{index:02d}-staging.example-corporation.ts.net"]}
    world = {
        "settle_ms": 800, "item_settle_ms": 300,
        "initial": {
            "config": {
                "Version": 1, "Router": {},
                "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
                "Paths": {"AppSupportDir": "~/.local/share/Korvane", "ConfigDir": "~/.config/korvane"},
                "Profiles": config_profiles,
                "Security": {"RequireLoopbackListeners": True, "AllowCrossProfileFallback": False,
                             "AllowIPLiterals": False, "AllowUnknownTSNet": False}},
            "tunnels": [{"Name": f"tunnel-{index:03d}-orders-database-replica",
                         "DisplayName": f"Orders database replica {index:03d} through the production bastion host",
                         "Profile": names[index % len(names)], "Mode": "native",
                         "Target": f"db-{index:03d}.tailnet-{index % len(names):02d}-production.example-corporation"
                                   f".ts.net:5432"}
                        for index in range(tunnels)],
            "publications": [{"Name": f"publication-{index:03d}-design-preview",
                              "DisplayName": f"Design preview {index:03d} of the customer-facing web application",
                              "Profile": names[index % len(names)], "Target": f"127.0.0.1:{20000 + index}",
                              "Port": 10000 + index, "TLS": True}
                             for index in range(publications)],
            "logged_in": names}}
    path.write_text(json.dumps(world, indent=1) + "\n")


def cpu_ms_over(pid, seconds, alive):
    """The process's own CPU time over a window of `seconds`, in ms."""
    before = cpu_seconds(pid)[0]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(min(0.5, max(0.0, deadline - time.monotonic())))
        alive()
    return round((cpu_seconds(pid)[0] - before) * 1000)


def click_widget(desktop, probe, name, alive, timeout=20, within=None):
    """Clicks the middle of the visible widget named `name`, once the probe finds it. With
    `within` (a widget's name), the mouse wheel first scrolls `name` into that widget's view."""
    def found():
        alive()
        return rect_of(probe.try_ask("find " + name))
    x, y, w, h = wait_for(name, found, timeout)
    if within:
        for _ in range(60):
            vx, vy, vw, vh = wait_for(within, lambda: alive() or rect_of(probe.try_ask("find " + within)), timeout)
            if vy <= y + h // 2 < vy + vh:
                break
            desktop.xdotool("mousemove", "--sync", str(vx + vw // 2), str(vy + vh // 2), "click", "--repeat", "10",
                            "--delay", "5", "5" if y + h // 2 >= vy + vh else "4")
            x, y, w, h = wait_for(name, found, timeout)
    desktop.click(x + w // 2, y + h // 2)


def measure(app, probe_library, options):
    idle_seconds, settle_seconds, keep = options.idle_seconds, options.settle_seconds, options.keep
    open_seconds = options.open_seconds
    root = Path(tempfile.mkdtemp(prefix=f"korvane-bench-{app.name}-"))
    home = root / "home"
    data_home = home / ".local" / "share"
    for folder in (home, data_home, home / ".config", home / ".cache", root / "run"):
        folder.mkdir(parents=True, exist_ok=True)
    (root / "run").chmod(0o700)
    desktop = Desktop(root)
    process = None
    figures = {"app": app.name}
    try:
        desktop.start()
        socket_path = root / "probe.sock"
        env = {"HOME": str(home), "XDG_DATA_HOME": str(data_home), "XDG_CONFIG_HOME": str(home / ".config"),
               "XDG_CACHE_HOME": str(home / ".cache"), "XDG_RUNTIME_DIR": str(root / "run"),
               "KORVANE_PROBE_SOCKET": str(socket_path), "LD_PRELOAD": str(probe_library)}
        env.update(app.extra_env)
        # The desktop's settings store, as a desktop session has one: korvane-tray points the
        # desktop's automatic proxy at the router through GSettings, and without dconf every
        # write fails and is tried again at each refresh.
        if DCONF_SERVICE.exists():
            desktop.client([str(DCONF_SERVICE)], env)
        if app.service and not port_is_free(SERVICE_PORT):
            raise BenchError(f"127.0.0.1:{SERVICE_PORT} is in use: stop what listens there first")
        started = time.monotonic()
        process = subprocess.Popen([str(app.executable)], env=desktop.environment(env), cwd=root,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=open(root / "stderr.txt", "wb"))
        probe = Probe(socket_path)

        def alive():
            if process.poll() is not None:
                raise BenchError(f"{app.name} ended with status {process.returncode} (see {root / 'stderr.txt'})")

        # The tray icon, docked.
        def icon():
            alive()
            return rect_of(probe.try_ask("tray"))
        place = wait_for("the tray icon", icon, 60)
        figures["icon_ms"] = round((time.monotonic() - started) * 1000)

        # trayer may still move the icon when it docks: click where it has stayed for a moment, and
        # click again should the first click have missed it.
        def popover_shown():
            alive()
            return rect_of(probe.try_ask("find popover")) is not None
        figures["clicks"] = 0

        def open_popover():
            nonlocal place
            for attempt in range(5):
                while True:
                    time.sleep(0.1)
                    now = icon()
                    if now == place:
                        break
                    place = now or place
                x, y, w, h = place
                desktop.click(x + w // 2, y + h // 2)
                figures["clicks"] += 1
                try:
                    wait_for("the popover", popover_shown, 3)
                    return
                except BenchError:
                    if attempt == 4:
                        raise
        open_popover()

        # The popover, painted with its content.
        def painted():
            alive()
            return painted_ms(probe.try_ask("painted " + app.content_row))
        figures["start_ms"] = round(wait_for("the popover's content", painted, 60))
        if options.large_world:
            measure_stalls(figures, options, process, probe, desktop, open_popover, alive)
            return figures
        time.sleep(settle_seconds)
        alive()
        figures["memory_start"] = memory(process.pid)
        figures["threads_start"] = thread_count(process.pid)

        # Close the popover: a click elsewhere.
        desktop.click(40, 760)
        time.sleep(0.5)

        if app.service:
            before = activity_lines_with(data_home, "bench output line")
            cpu_before = cpu_seconds(process.pid)[0]
            post_output_lines(data_home, LOG_LINES)
            wait_for("the activity log", lambda: alive() or activity_lines_with(data_home, "bench output line")
                     >= before + LOG_LINES, 60, 0.1)
            figures["log_lines_cpu_ms"] = round((cpu_seconds(process.pid)[0] - cpu_before) * 1000)
        time.sleep(settle_seconds)
        alive()
        figures["memory_lines"] = memory(process.pid)

        # Idle, popover closed.
        time.sleep(settle_seconds)
        # Threads come and go (Qt's pool lets an idle thread end after 30 s): the counts are read
        # twice a second, and a thread's switches count from the first reading that sees it.
        seen = wakeups_by_thread(process.pid)
        by_thread = {}
        cpu0, t0 = cpu_seconds(process.pid), time.monotonic()
        while time.monotonic() - t0 < idle_seconds:
            time.sleep(min(0.5, max(0.0, idle_seconds - (time.monotonic() - t0))))
            alive()
            for tid, (name, count) in wakeups_by_thread(process.pid).items():
                delta = count - seen.get(tid, ("", 0))[1]
                if delta:
                    key = f"{tid} {name}"
                    by_thread[key] = by_thread.get(key, 0) + delta
                seen[tid] = (name, count)
        cpu1, t1 = cpu_seconds(process.pid), time.monotonic()
        figures["idle_wakeups_by_thread"] = by_thread
        figures["idle_seconds"] = round(t1 - t0, 1)
        figures["idle_cpu_ms"] = round((cpu1[0] - cpu0[0]) * 1000)
        figures["idle_children_cpu_ms"] = round((cpu1[1] - cpu0[1]) * 1000)
        figures["idle_wakeups"] = sum(by_thread.values())
        figures["threads_idle"] = thread_count(process.pid)

        # The popover open, nothing changing. Opening starts a refresh: let it end first.
        open_popover()
        time.sleep(settle_seconds)
        figures["open_cpu_ms"] = cpu_ms_over(process.pid, open_seconds, alive)
        figures["open_seconds"] = open_seconds

        if app.service:
            # The settings window, from the popover's "Open", on each page in turn.
            click_widget(desktop, probe, "menuFooter.open", alive, within="popover")
            figures["pages_cpu_ms"] = {}
            for page in SETTINGS_PAGES:
                click_widget(desktop, probe, "settings.sidebar:" + page, alive)
                time.sleep(settle_seconds)
                figures["pages_cpu_ms"][page] = cpu_ms_over(process.pid, open_seconds, alive)

            # A burst of service output with the Logs page shown. The file keeps the lines in
            # order, so once a last marker line is in it, the burst has been handled.
            click_widget(desktop, probe, "settings.sidebar:logs", alive)
            time.sleep(settle_seconds)
            figures["memory_before_burst"] = memory(process.pid)
            probe.ask("stall start")
            cpu_before = cpu_seconds(process.pid)[0]
            post_output_lines(data_home, BURST_LINES, "bench burst line")
            post_output_lines(data_home, 1, "bench burst end")
            wait_for("the burst in the activity log",
                     lambda: alive() or activity_lines_with(data_home, "bench burst end") >= 1, 180, 0.2)
            figures["burst_cpu_ms"] = round((cpu_seconds(process.pid)[0] - cpu_before) * 1000)
            figures["burst_stall_ms"] = probe.ask("stall stop")
            time.sleep(settle_seconds)
            alive()
            figures["memory_after_burst"] = memory(process.pid)

            if options.flood_seconds > 0:
                measure_flood(figures, options, process, probe, data_home, alive)
                if options.history_stall_seconds > 0:
                    measure_stalled_history(figures, options, process, probe, data_home, alive)
        return figures
    finally:
        if process is not None:
            stop_application(process)
        desktop.stop()
        if keep:
            print(f"  (kept {root})", file=sys.stderr)
        else:
            shutil.rmtree(root, ignore_errors=True)


def measure_flood(figures, options, process, probe, data_home, alive):
    """A service stuck in a loop that logs: the stand-in writes output lines as fast as the pipe
    takes them for --flood-seconds, then ends (status 3), with the Logs page still shown. The
    figures: the peak growth of VmRSS (read ten times a second), the longest main-thread stall
    during the flood and from its end until the exit line is in the activity log (the lines the
    service wrote come before it), and how long that took."""
    seconds = options.flood_seconds
    time.sleep(options.settle_seconds)
    before = memory(process.pid)
    figures["memory_before_flood"] = before
    peak = before["rss_kb"]

    def sample():
        nonlocal peak
        alive()
        peak = max(peak, proc_status_kb(process.pid, "VmRSS"))

    probe.ask("stall start")
    cpu_before = cpu_seconds(process.pid)[0]
    post_flood(data_home, seconds, "bench flood line", 3)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(0.1)
        sample()
    figures["flood_seconds"] = seconds
    # The main thread answers the probe: a stalled one answers late.
    asked = time.monotonic()
    figures["flood_stall_ms"] = probe.ask("stall stop", 900)
    figures["flood_probe_answer_ms"] = round((time.monotonic() - asked) * 1000)
    figures["flood_peak_rss_during_kb"] = peak
    probe.ask("stall start")
    ended = time.monotonic()

    def exited():
        sample()
        return activity_lines_with(data_home, "exited with status 3") >= 1
    wait_for("the service's exit in the activity log", exited, 900, 0.1)
    figures["flood_exit_seconds"] = round(time.monotonic() - ended, 1)
    figures["flood_exit_stall_ms"] = probe.ask("stall stop", 900)
    figures["flood_cpu_ms"] = round((cpu_seconds(process.pid)[0] - cpu_before) * 1000)
    figures["flood_peak_rss_kb"] = peak
    figures["flood_lines"] = flood_line_count(data_home)
    time.sleep(options.settle_seconds)
    alive()
    figures["memory_after_flood"] = memory(process.pid)


def service_pids(pid):
    """The application's service processes (the stand-in runs as "korvane")."""
    result = []
    for child in children(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().strip() == "korvane":
                result.append(child)
        except OSError:
            pass
    return result


def service_answers(data_home):
    try:
        post_output_lines(data_home, 1, "bench marker")
        return True
    except (OSError, BenchError):
        return False


def measure_stalled_history(figures, options, process, probe, data_home, alive):
    """The flood again, while every write to the activity-log file is held up for
    --history-stall-seconds (strace delays the application's write() calls on that file, as a
    disk that stalls would), and the service ends with status 3 after it. The figures: the
    service's longest blocked write (the stand-in measures its own writes), the peak growth of
    VmRSS, the longest main-thread stall, the time from the flood's end until the application has
    started the service again (its exit noticed, then the crash recovery's wait), and, once the
    file takes writes again, how long until the line that counts the entries left out of it."""
    strace = shutil.which("strace")
    if strace is None:
        print("  (no strace: the stalled history file is left out)", file=sys.stderr)
        return
    seconds, stall = options.flood_seconds, options.history_stall_seconds
    log = data_home / "Korvane" / "logs" / "activity.jsonl"
    report = data_home / "Korvane" / "flood-report.json"
    # The service of the flood before ended; the crash recovery starts it again.
    wait_for("the service to answer again", lambda: alive() or service_answers(data_home), 60, 0.2)
    wait_for("the marker in the activity log", lambda: alive() or activity_lines_with(data_home, "bench marker") >= 1,
             60, 0.2)
    time.sleep(options.settle_seconds)
    if report.exists():
        report.unlink()
    before = memory(process.pid)
    figures["memory_before_stalled_flood"] = before
    peak = before["rss_kb"]

    def sample():
        nonlocal peak
        alive()
        peak = max(peak, proc_status_kb(process.pid, "VmRSS"))

    tracer = subprocess.Popen([strace, "-f", "-qq", "-o", "/dev/null", "-p", str(process.pid), "-P", str(log),
                               "-e", "trace=write", "-e", f"inject=write:delay_enter={int(stall * 1000000)}"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)  # attached to every thread
        if tracer.poll() is not None:
            print("  (strace could not attach: the stalled history file is left out)", file=sys.stderr)
            return
        services = set(service_pids(process.pid))
        probe.ask("stall start")
        post_flood(data_home, seconds, "bench stalled flood line", 3)
        ended = time.monotonic() + seconds
        while time.monotonic() < ended:
            time.sleep(0.1)
            sample()

        def restarted():
            sample()
            return set(service_pids(process.pid)) - services
        wait_for("the service started again", restarted, stall + 120, 0.05)
        figures["stalled_restart_seconds"] = round(time.monotonic() - ended, 2)
        figures["stalled_stall_ms"] = probe.ask("stall stop", 900)
        wait_for("the flood report", lambda: report.exists(), 10, 0.1)
        flood = json.loads(report.read_text())
        figures["stalled_flood_lines"] = flood["lines"]
        figures["stalled_longest_write_ms"] = flood["longest_write_ms"]
        # Held up for the rest of the stall.
        while time.monotonic() < ended + min(stall, 10):
            time.sleep(0.1)
            sample()
        figures["stalled_peak_rss_kb"] = peak
    finally:
        tracer.terminate()
        tracer.wait()
    recovered = time.monotonic()
    fragment = "could not be written to the history file"
    wait_for("the count of the entries left out", lambda: alive() or activity_lines_with(data_home, fragment) >= 1,
             stall + 60, 0.1)
    figures["stalled_count_line_seconds"] = round(time.monotonic() - recovered, 1)
    # One line for each write that stalled.
    figures["stalled_left_out"] = 0
    for line in log.read_text(errors="replace").splitlines():
        if fragment in line:
            message = json.loads(line).get("message", "")
            figures["stalled_left_out"] += int(message.split(": ", 1)[1].split()[0])
    figures["stalled_seconds"] = stall
    figures["stalled_flood_seconds"] = seconds


def measure_stalls(figures, options, process, probe, desktop, open_popover, alive):
    """The longest main-thread stall, and the CPU, over a window of refreshes (one every 15 s)
    with the popover open, closed, and with each settings page shown."""
    seconds = options.stall_seconds

    def window(label):
        time.sleep(options.settle_seconds)
        probe.ask("stall start")
        cpu = cpu_ms_over(process.pid, seconds, alive)
        figures["stalls"][label] = {"stall_ms": probe.ask("stall stop"), "cpu_ms": cpu}
        print(f"  {label}: {figures['stalls'][label]}", file=sys.stderr, flush=True)

    figures["stalls"] = {}
    figures["stall_seconds"] = seconds
    window("popover open")
    desktop.click(40, 760)
    wait_for("the popover to close", lambda: alive() or rect_of(probe.try_ask("find popover")) is None, 10)
    window("popover closed")
    open_popover()
    # The content scrolls in a world this large.
    click_widget(desktop, probe, "menuFooter.open", alive, within="popover")
    for page in SETTINGS_PAGES:
        click_widget(desktop, probe, "settings.sidebar:" + page, alive)
        window("settings " + page)


def stop_application(process):
    if process.poll() is None:
        kids = children(process.pid)
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        for kid in kids:  # the stand-in, should the application have left it behind
            try:
                os.kill(kid, signal.SIGKILL)
            except ProcessLookupError:
                pass


# ---------------------------------------------------------------------------------------------

def ratio(a, b):
    if not isinstance(a, (int, float)) or not isinstance(b, (int, float)):
        return None
    return round(a / b, 2) if b else None


def summary(bare, korvane):
    rows = []
    rows.append(("start to painted content (ms)", bare["start_ms"], korvane["start_ms"]))
    rows.append(("tray icon found by harness (ms)", bare["icon_ms"], korvane["icon_ms"]))
    for stage, label in (("memory_start", "after start"), ("memory_lines", f"after {LOG_LINES} log lines")):
        rows.append((f"VmRSS {label} (kB)", bare[stage]["rss_kb"], korvane[stage]["rss_kb"]))
        rows.append((f"PSS {label} (kB)", bare[stage]["pss_kb"], korvane[stage]["pss_kb"]))
        rows.append((f"private dirty {label} (kB)", bare[stage]["dirty_kb"], korvane[stage]["dirty_kb"]))
    rows.append((f"CPU for {LOG_LINES} log lines (ms)", bare.get("log_lines_cpu_ms", 0),
                 korvane.get("log_lines_cpu_ms", 0)))
    rows.append((f"idle CPU over {korvane['idle_seconds']} s (ms)", bare["idle_cpu_ms"], korvane["idle_cpu_ms"]))
    rows.append((f"idle CPU of child processes (ms)", bare["idle_children_cpu_ms"],
                 korvane["idle_children_cpu_ms"]))
    rows.append((f"idle wake-ups over {korvane['idle_seconds']} s", bare["idle_wakeups"], korvane["idle_wakeups"]))
    rows.append(("threads when idle", bare["threads_idle"], korvane["threads_idle"]))
    seconds = korvane["open_seconds"]
    rows.append((f"popover open: CPU over {seconds} s (ms)", bare["open_cpu_ms"], korvane["open_cpu_ms"]))
    for page, cpu in korvane.get("pages_cpu_ms", {}).items():
        rows.append((f"settings {page}: CPU over {seconds} s (ms)", None, cpu))
    if "burst_cpu_ms" in korvane:
        rows.append((f"{BURST_LINES} lines, Logs shown: CPU (ms)", None, korvane["burst_cpu_ms"]))
        rows.append((f"  CPU per line (us)", None, round(korvane["burst_cpu_ms"] * 1000 / BURST_LINES)))
        rows.append((f"  longest main-thread stall (ms)", None, korvane["burst_stall_ms"]))
        before, after = korvane["memory_before_burst"], korvane["memory_after_burst"]
        rows.append((f"  VmRSS before / growth (kB)", None, f"{before['rss_kb']} / {after['rss_kb'] - before['rss_kb']:+}"))
        rows.append((f"  private dirty growth (kB)", None, after["dirty_kb"] - before["dirty_kb"]))
    if "flood_stall_ms" in korvane:
        before = korvane["memory_before_flood"]
        rows.append((f"flood of {korvane.get('flood_seconds', '?')} s, Logs shown: lines written", None,
                     korvane["flood_lines"] if korvane["flood_lines"] is not None else "?"))
        rows.append((f"  VmRSS before / peak growth (kB)", None,
                     f"{before['rss_kb']} / {korvane['flood_peak_rss_kb'] - before['rss_kb']:+}"))
        rows.append((f"  peak growth during the flood (kB)", None, korvane["flood_peak_rss_during_kb"] - before["rss_kb"]))
        rows.append((f"  VmRSS growth 2 s after the exit (kB)", None,
                     korvane["memory_after_flood"]["rss_kb"] - before["rss_kb"]))
        rows.append((f"  longest stall during the flood (ms)", None, korvane["flood_stall_ms"]))
        rows.append((f"  the probe's answer at its end (ms)", None, korvane["flood_probe_answer_ms"]))
        rows.append((f"  longest stall until the exit line (ms)", None, korvane["flood_exit_stall_ms"]))
        rows.append((f"  end of flood to exit line (s)", None, korvane["flood_exit_seconds"]))
        rows.append((f"  CPU until the exit line (ms)", None, korvane["flood_cpu_ms"]))
    if "stalled_longest_write_ms" in korvane:
        before = korvane["memory_before_stalled_flood"]
        rows.append((f"flood of {korvane['stalled_flood_seconds']} s, history held {korvane['stalled_seconds']} s: lines",
                     None, korvane["stalled_flood_lines"]))
        rows.append((f"  service's longest blocked write (ms)", None, korvane["stalled_longest_write_ms"]))
        rows.append((f"  VmRSS peak growth (from {before['rss_kb']} kB)", None,
                     korvane["stalled_peak_rss_kb"] - before["rss_kb"]))
        rows.append((f"  longest main-thread stall (ms)", None, korvane["stalled_stall_ms"]))
        rows.append((f"  flood's end to the service restarted (s)", None, korvane["stalled_restart_seconds"]))
        rows.append((f"  entries left out of the file", None, korvane["stalled_left_out"]))
        rows.append((f"  file back to the count line (s)", None, korvane["stalled_count_line_seconds"]))
    return [(label, b, k, ratio(k, b)) for label, b, k in rows]


def median_of(values):
    """The median of numbers; other values (none, texts) as the first round has them."""
    if all(isinstance(value, (int, float)) for value in values):
        return statistics.median(values)
    return values[0]


def print_table(rows):
    print(f"  {'figure':40} {'bare':>10} {'korvane':>16} {'ratio':>7}")
    for label, b, k, r in rows:
        print(f"  {label:40} {('-' if b is None else b):>10} {k:>16} {('-' if r is None else f'{r:.2f}'):>7}")


def run_large_world(options, probe, korvane):
    results = []
    with tempfile.TemporaryDirectory(prefix="korvane-bench-world-") as folder:
        scenario = Path(folder) / "large-world.json"
        write_large_world(scenario)
        app = App("korvane", korvane, "activeProfiles:work", {"KORVANE_STANDIN_SCENARIO": str(scenario)},
                  service=True)
        for number in range(1, options.rounds + 1):
            print(f"round {number}: korvane in a large world ...", file=sys.stderr, flush=True)
            try:
                figures = measure(app, probe, options)
            except BenchError as error:
                sys.exit(f"round {number}: {error}")
            results.append(figures)
            print(f"round {number}: start to painted content {figures['start_ms']} ms; "
                  f"windows of {figures['stall_seconds']} s")
            print(f"  {'shown':28} {'longest stall (ms)':>20} {'CPU (ms)':>10}")
            for label, values in figures["stalls"].items():
                print(f"  {label:28} {values['stall_ms']:>20} {values['cpu_ms']:>10}")
    if options.json:
        Path(options.json).write_text(json.dumps(results, indent=2) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(SOURCE_DIR / "build"), help="build folder (default: build)")
    parser.add_argument("--rounds", type=int, default=1, help="rounds of both applications (default 1)")
    parser.add_argument("--idle-seconds", type=float, default=60, help="idle window (default 60)")
    parser.add_argument("--settle-seconds", type=float, default=2, help="pause before each reading (default 2)")
    parser.add_argument("--large-world", action="store_true",
                        help="only korvane-tray, in a large world (60 profiles, 300 tunnels, 300 publications, "
                             "long names): the longest main-thread stall while refreshes run, popover open, closed "
                             "and on each settings page")
    parser.add_argument("--stall-seconds", type=float, default=35,
                        help="with --large-world, the window of each reading (default 35: two refreshes)")
    parser.add_argument("--open-seconds", type=float, default=20,
                        help="window with the popover open, and with each settings page (default 20)")
    parser.add_argument("--flood-seconds", type=int, default=8,
                        help="after the burst, the stand-in floods its output for this long and then ends "
                             "(default 8; 0 leaves it out)")
    parser.add_argument("--history-stall-seconds", type=float, default=0,
                        help="after the flood, flood again while every write to the activity-log file is held up "
                             "this long (needs strace; default 0 leaves it out)")
    parser.add_argument("--probe", help="the test probe library (default: looked up in the build folder)")
    parser.add_argument("--json", help="also write every figure to this file")
    parser.add_argument("--keep", action="store_true", help="keep each run's temporary folder")
    parser.add_argument("--threads", action="store_true", help="also show the idle wake-ups of each thread")
    options = parser.parse_args()

    build = Path(options.build).resolve()
    korvane = build / "bin" / "korvane-tray"
    bare = build / "bench" / "bare_tray"
    for path in (korvane, bare, build / "bin" / "korvane"):
        if not path.exists():
            sys.exit(f"missing {path}: build it first (scripts/bench does)")
    probe = Path(options.probe) if options.probe else next(iter(sorted(build.rglob("libkorvane_test_probe.so"))), None)
    if probe is None or not probe.exists():
        sys.exit("missing the test probe (libkorvane_test_probe.so): build korvane_test_probe first "
                 "(scripts/bench does)")

    apps = [
        App("bare", bare, "bare.row:3"),
        App("korvane", korvane, "activeProfiles:work",
            {"KORVANE_STANDIN_SCENARIO": str(SOURCE_DIR / "bench" / "tray-world.json")}, service=True),
    ]
    if options.large_world:
        run_large_world(options, probe, korvane)
        return
    results = []
    for number in range(1, options.rounds + 1):
        round_figures = {}
        for app in apps:
            print(f"round {number}: {app.name} ...", file=sys.stderr, flush=True)
            try:
                round_figures[app.name] = measure(app, probe, options)
            except BenchError as error:
                sys.exit(f"round {number}, {app.name}: {error}")
        rows = summary(round_figures["bare"], round_figures["korvane"])
        print(f"round {number}")
        print_table(rows)
        if options.threads:
            for app in apps:
                busy = sorted(round_figures[app.name]["idle_wakeups_by_thread"].items(), key=lambda item: -item[1])
                print(f"  idle wake-ups of {app.name} by thread: "
                      + (", ".join(f"{name}: {count}" for name, count in busy) or "none"))
        results.append({"round": number, "figures": round_figures,
                        "ratios": {label: r for label, _, _, r in rows}})
    if len(results) > 1:
        print(f"median of {len(results)} rounds")
        labels = [label for label, *_ in summary(results[0]["figures"]["bare"], results[0]["figures"]["korvane"])]
        medians = []
        for index, label in enumerate(labels):
            per_round = [summary(r["figures"]["bare"], r["figures"]["korvane"])[index] for r in results]
            b, k = (median_of([row[column] for row in per_round]) for column in (1, 2))
            medians.append((label, b, k, ratio(k, b)))
        print_table(medians)
    if options.json:
        Path(options.json).write_text(json.dumps(results, indent=2) + "\n")


if __name__ == "__main__":
    main()
