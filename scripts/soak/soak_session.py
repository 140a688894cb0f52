#!/usr/bin/python3
"""The soak's scenarios, run by scripts/soak.sh on its private display, sound server and folders:

  1080p25 and 4K25: kavo-ofx-host renders through the built KavoDisplayConnect bundle and KavoDisplay
  shows it, each pair started fresh, measured between two quiet moments (the host paused, the road
  settled) after a warm-up and at the end;
  faults: one more pair at 1080p25 (with NDI output and system audio capture on, so the sound server
  has a client), and each fault once, between quiet moments of its own.

    soak_session.py <work folder>

Everything the report needs goes into the work folder: session.json (what was done, when, and what
was seen), and per scenario the app's home (config.ini, the log), its road trace, its output and the
hosts' render logs. Settings come from the environment (soak.sh documents them).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trace_lines  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.path.abspath(os.environ.get("KAVO_SOAK_BUILD_DIR", os.path.join(ROOT, "build", "release")))
APP = os.path.join(BUILD, "KavoDisplay", "KavoDisplay")
HOST = os.path.join(BUILD, "tools", "kavo-ofx-host")
BUNDLE = os.path.join(BUILD, "OFX", "bundle", "KavoDisplayConnect.ofx.bundle")
PYTHON = "/usr/bin/python3"  # the system's, which has python3-zmq
HERE = os.path.dirname(os.path.abspath(__file__))
PACKER_FOLDER = os.path.join(ROOT, "tests", "network", "peers")
# The plug-in publishes only in a host whose name says it is the grading host it is made for.
HOST_NAME = "DaVinciResolve"
# The tcp fallback port both ends use (KavoDisplayCommon/config/connect_port.h).
FALLBACK_ENDPOINT = "tcp://127.0.0.1:1235"
# The window the scenarios use: the default split layout, tall enough for the Display card's colour
# management controls.
WINDOW_LINES = ["window_w=1280", "window_h=1040", "window_x=0", "window_y=0", "view_mode=0"]
QUIET_SECONDS = 3.5  # a pause long enough for the road to settle and a counts line (every 2 s) to follow


def mono_ns():
    return time.monotonic_ns()  # CLOCK_MONOTONIC, the clock of the trace and the render logs


def seconds_env(name, default):
    value = os.environ.get(name, "")
    return float(value) if value else float(default)


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def wait_until(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(step)


def xdotool(*args, check=False):
    result = subprocess.run(["xdotool", *[str(a) for a in args]], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
    return result.stdout.strip()


class Process:
    """A program of the soak with its output in a file."""

    def __init__(self, name, argv, env, output_path):
        self.name = name
        self.output_path = output_path
        self.output = open(output_path, "w")
        self.popen = subprocess.Popen(argv, env=env, stdout=self.output, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.popen.pid
        self.started_ns = mono_ns()
        self.exit_code = None

    def running(self):
        return self.popen.poll() is None

    def send(self, number):
        if self.running():
            os.kill(self.pid, number)

    def end(self, number=signal.SIGTERM, seconds=10.0):
        """Sends `number` and waits; the exit code (negative: the signal that ended it), None if it had
        to be killed after `seconds`."""
        self.send(number)
        try:
            self.exit_code = self.popen.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.popen.kill()
            self.popen.wait()
            self.exit_code = None
        self.output.close()
        return self.exit_code

    def text(self):
        try:
            with open(self.output_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""


class PulseServer:
    """A private PulseAudio server with a null sink, started as tests/support/pulse_server.cpp does."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.address = "unix:" + self.socket
        self.process = None
        self.starts = 0

    def env(self):
        return {"PULSE_SERVER": self.address}

    def start(self):
        os.makedirs(os.path.join(self.folder, "home"), exist_ok=True)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items() if k not in ("PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS")}
        env.update({"HOME": os.path.join(self.folder, "home"), "XDG_RUNTIME_DIR": runtime})
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        self.starts += 1
        self.process = Process("pulseaudio", [
            "/usr/bin/pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no", "--exit-idle-time=-1",
            "--log-target=file:" + os.path.join(self.folder, f"server_{self.starts}.log"),
            f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1",
            "--load=module-null-sink sink_name=kavo_soak rate=48000 channels=2"], env,
            os.path.join(self.folder, f"pulseaudio_{self.starts}.out"))
        ready = wait_until(lambda: os.path.exists(self.socket) and subprocess.run(
            ["/usr/bin/pactl", "info"], env={**env, "PULSE_SERVER": self.address}, capture_output=True).returncode == 0,
            30, 0.05)
        if not ready:
            raise RuntimeError("the private PulseAudio server did not start")

    def kill(self):
        if self.process:
            self.process.end(signal.SIGKILL, 10)

    def stop(self):
        if self.process and self.process.running():
            self.process.end(signal.SIGTERM, 10)


class Display:
    """KavoDisplay in a home of its own: data folder, HOME, private XDG_RUNTIME_DIR, its road trace and
    its UI item report (where its controls are drawn, for clicks)."""

    def __init__(self, folder, config_lines, extra_env):
        self.folder = folder
        self.data = os.path.join(folder, "data")
        self.settings = os.path.join(self.data, "KavoDisplay")
        self.config = os.path.join(self.settings, "config.ini")
        self.trace = os.path.join(folder, "trace.txt")
        self.items = os.path.join(folder, "ui_items.txt")
        self.log = os.path.join(self.settings, "kavo_display.log")
        os.makedirs(self.settings, exist_ok=True)
        os.makedirs(os.path.join(folder, "home"), exist_ok=True)
        os.makedirs(os.path.join(folder, "runtime"), mode=0o700, exist_ok=True)
        with open(self.config, "w") as f:
            f.write("\n".join(["autoconnect2=true", "connect_id=kavo_display", *config_lines]) + "\n")
        self.env = dict(os.environ)
        self.env.update({"XDG_DATA_HOME": self.data, "HOME": os.path.join(folder, "home"),
                         "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"), "KAVO_PLUGIN_UPDATE_AT_START": "0",
                         "LP_NUM_THREADS": "2", "KAVO_ROAD_TRACE": self.trace, "KAVO_UI_ITEM_REPORT": self.items})
        self.env.update(extra_env)
        self.process = None
        self.window = None

    def start(self):
        self.process = Process("KavoDisplay", [APP], self.env, os.path.join(self.folder, "kavodisplay.out"))
        found = wait_until(lambda: xdotool("search", "--onlyvisible", "--pid", self.process.pid), 60, 0.25)
        self.window = found.split()[0] if found else None
        if not self.window:
            raise RuntimeError("KavoDisplay showed no window within 60 s:\n" + self.process.text()[-3000:])

    def output_count(self, pattern):
        return len(re.findall(pattern, self.process.text()))

    def wait_output(self, pattern, seconds, after=0):
        """True once the output holds more than `after` matches of `pattern`."""
        return bool(wait_until(lambda: self.output_count(pattern) > after, seconds, 0.2))

    def frames(self):
        return trace_lines.read_trace(self.trace)[0]

    def last_counts(self):
        counts = trace_lines.read_trace(self.trace)[1]
        return counts[-1] if counts else None

    def shown_after(self, at_ns):
        return [f for f in self.frames() if f["present_ns"] > at_ns]

    def item(self, label):
        """The centre of the control drawn with `label` (the latest rectangle), or None."""
        try:
            with open(self.items) as f:
                lines = f.read().splitlines()
        except OSError:
            return None
        for line in lines:
            fields = line.split("\t")
            # Labels may start with an icon's glyph and a space.
            if len(fields) == 3 and re.sub(r"^[^\x20-\x7e]*\s*", "", fields[1]).strip() == label:
                x0, y0, x1, y1 = map(float, fields[2].split())
                return int((x0 + x1) / 2), int((y0 + y1) / 2)
        return None

    def click(self, label):
        where = self.item(label)
        if where is None:
            return False
        xdotool("mousemove", "--window", self.window, where[0], where[1])
        time.sleep(0.15)
        xdotool("mousedown", 1)
        time.sleep(0.1)
        xdotool("mouseup", 1)
        return True

    def confirm_message(self):
        """OK on the "Runtime Error" popup, from the keyboard: the popup's one control takes the focus."""
        time.sleep(1.0)
        self.key("Down")
        self.key("space")

    def key(self, name):
        # Held over a few UI frames: the UI reads the keys down at each frame's start, and a press and
        # release that fall between two frames would go unseen.
        xdotool("windowfocus", "--sync", self.window)
        xdotool("keydown", name)
        time.sleep(0.1)
        xdotool("keyup", name)
        time.sleep(0.1)

    def config_values(self):
        values = {}
        try:
            with open(self.config) as f:
                for line in f:
                    key, sep, value = line.strip().partition("=")
                    if sep:
                        values[key.strip()] = value.strip()
        except OSError:
            pass
        return values


class Session:
    def __init__(self, work):
        self.work = work
        self.record = {"build": BUILD, "started_ns": mono_ns(), "scenarios": []}
        self.pulse = PulseServer(os.path.join(work, "pulse"))
        self.hosts = []
        self.displays = []

    def save(self):
        with open(os.path.join(self.work, "session.json"), "w") as f:
            json.dump(self.record, f, indent=1)

    def note(self, text):
        print(f"soak: {text}", flush=True)

    def start_host(self, folder, size, display):
        index = len([h for h in self.hosts if h["folder"] == folder])
        log = os.path.join(folder, f"render_{index}.log")
        argv = [HOST, "--bundle", BUNDLE, "--host-name", HOST_NAME, "--size", size, "--fps", "25", "--depth", "10",
                "--pattern", "bars", "--render-log", log]
        # The plug-in shares the settings folder with the application, as on a user's machine.
        process = Process("kavo-ofx-host", argv, display.env, os.path.join(folder, f"host_{index}.out"))
        self.hosts.append({"folder": folder, "process": process, "render_log": log})
        return process, log

    def quiet(self, label, display, host):
        """The host paused until the road has settled: the counts and both processes' memory then."""
        host.send(signal.SIGUSR1)
        paused_ns = mono_ns()
        time.sleep(QUIET_SECONDS)
        counts = display.last_counts()
        mark = {"label": label, "paused_ns": paused_ns, "counts": counts,
                "rss_app_kib": rss_kib(display.process.pid), "rss_host_kib": rss_kib(host.pid),
                "app_running": display.process.running(), "host_running": host.running()}
        host.send(signal.SIGUSR2)
        mark["resumed_ns"] = mono_ns()
        return mark

    def wait_for_picture(self, display, seconds=120):
        if not display.wait_output(r"Preview ready", seconds):
            raise RuntimeError("KavoDisplay showed no picture within %d s:\n%s" % (seconds, display.process.text()[-3000:]))

    def end_pair(self, scenario, display, host):
        scenario["app_exit"] = display.process.end(signal.SIGTERM, 10)
        scenario["host_exit"] = host.end(signal.SIGTERM, 20)
        scenario["app_log_tail"] = display.process.text()[-4000:]

    # ---- the measured runs ----------------------------------------------------------------------

    def soak(self, name, size, seconds, warmup):
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        display = Display(folder, WINDOW_LINES, self.pulse.env())
        self.displays.append(display)
        scenario = {"name": name, "size": size, "seconds": seconds, "folder": folder, "trace": display.trace,
                    "kind": "soak", "hosts": [], "samples": []}
        self.record["scenarios"].append(scenario)
        self.note(f"{name}: {size} at 25 fps for {seconds:.0f} s after {warmup:.0f} s of warm-up")
        display.start()
        host, log = self.start_host(folder, size, display)
        scenario["hosts"].append({"render_log": log, "started_ns": host.started_ns})
        self.wait_for_picture(display)
        time.sleep(warmup)
        scenario["start"] = self.quiet("start", display, host)
        end_at = time.monotonic() + seconds
        while time.monotonic() < end_at and display.process.running() and host.running():
            time.sleep(min(60.0, max(0.0, end_at - time.monotonic())))
            scenario["samples"].append({"at_ns": mono_ns(), "rss_app_kib": rss_kib(display.process.pid),
                                        "rss_host_kib": rss_kib(host.pid)})
            self.save()
        scenario["end"] = self.quiet("end", display, host)
        self.end_pair(scenario, display, host)
        self.save()

    # ---- the faults -----------------------------------------------------------------------------

    def faults(self, name, warmup, audio):
        """One pair at 1080p25 and its faults, each between quiet marks, after a baseline without one.
        `audio`: NDI output through the in-process recorder with system audio, so that the sound server
        has a client; its feed's conversions and read-backs cost the two cores frames of their own,
        which the other faults' pair leaves out."""
        folder = os.path.join(self.work, name.replace(" ", "_"))
        os.makedirs(folder, exist_ok=True)
        config, env = list(WINDOW_LINES), dict(self.pulse.env())
        if audio:
            config += ["ndi_audio_enabled=true", "ndi_audio_use_system_wide=true"]
            env["KAVO_NDI_BACKEND"] = "recorder"
        display = Display(folder, config, env)
        self.displays.append(display)
        scenario = {"name": name, "size": "1920x1080", "folder": folder, "trace": display.trace, "kind": "faults",
                    "audio": audio, "hosts": [], "faults": []}
        self.record["scenarios"].append(scenario)
        self.note(f"{name}: 1920x1080 at 25 fps" + (", NDI output and system audio on" if audio else ""))
        burst = None
        if not audio and os.environ.get("KAVO_SOAK_PRIVATE_NETWORK") == "1":
            # Bound before KavoDisplay subscribes: it takes the fallback only when it is there then.
            burst = subprocess.Popen([PYTHON, os.path.join(HERE, "malformed_burst.py"), FALLBACK_ENDPOINT, PACKER_FOLDER],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if burst.stdout.readline().strip() != "bound":
                burst = None
        display.start()
        host, log = self.start_host(folder, "1920x1080", display)
        scenario["hosts"].append({"render_log": log, "started_ns": host.started_ns})
        self.wait_for_picture(display)
        time.sleep(warmup)
        state = {"display": display, "host": host, "folder": folder, "scenario": scenario, "burst": burst}
        faults = [("none (baseline)", self.fault_none)]
        if audio:
            faults += [("PulseAudio server killed", self.fault_pulse_killed)]
        else:
            faults += [("publisher killed", self.fault_publisher_killed),
                       ("malformed burst", self.fault_malformed_burst),
                       (".cube rewritten while it loads", self.fault_cube_rewritten),
                       ("settings folder read-only", self.fault_settings_read_only)]
        for fault_name, run in faults:
            fault = {"name": fault_name, "evidence": []}
            scenario["faults"].append(fault)
            self.note(f"{name}: {fault_name}")
            fault["start"] = self.quiet("before", display, state["host"])
            try:
                run(state, fault)
            except Exception as e:  # a fault that could not be staged is reported, the others still run
                fault["evidence"].append(f"could not be staged: {e}")
                fault["staged"] = False
            time.sleep(3)
            fault["action_end_ns"] = fault.get("action_end_ns", mono_ns())
            fault["end"] = self.quiet("after", display, state["host"])
            fault["frames_back"] = len([f for f in display.frames() if fault["action_end_ns"] < f["present_ns"]])
            fault["app_running"] = display.process.running()
            fault["host_running"] = state["host"].running()
            self.save()
        if burst:
            burst.stdin.write("quit\n")
            burst.stdin.flush()
            burst.wait(10)
        self.end_pair(scenario, display, state["host"])
        self.save()

    def fault_none(self, state, fault):
        # The pair's road without a fault: the rows after it compare with this one.
        time.sleep(10)
        fault["evidence"].append("10 s without a fault")
        fault["action_end_ns"] = mono_ns()

    def fault_publisher_killed(self, state, fault):
        display, old = state["display"], state["host"]
        killed_ns = mono_ns()
        old.end(signal.SIGKILL, 10)
        fault["evidence"].append(f"kavo-ofx-host (pid {old.pid}) killed with SIGKILL")
        host, log = self.start_host(state["folder"], "1920x1080", display)
        state["host"] = host
        state["scenario"]["hosts"].append({"render_log": log, "started_ns": host.started_ns})
        first_render = wait_until(lambda: trace_lines.read_render_log(log), 30)
        if not first_render:
            fault["evidence"].append("the new host rendered nothing within 30 s")
            return
        first_ns = first_render[0][1]
        fault["evidence"].append(f"a new host (pid {host.pid}) rendered its first frame "
                                 f"{(first_ns - killed_ns) / 1e9:.2f} s after the kill")
        back = wait_until(lambda: display.shown_after(first_ns), 10)
        if not back:
            counts = display.last_counts() or {}
            if counts.get("link") == 0 and display.click("Connect"):
                # The link timed out and closed, as it does for a publisher gone longer than its watchdog:
                # the user connects again.
                fault["evidence"].append("the link had closed after its time-out: \"Connect\" clicked")
                back = wait_until(lambda: display.shown_after(first_ns), 20)
        if back:
            fault["evidence"].append(f"the new host's frames shown {(back[0]['present_ns'] - first_ns) / 1e9:.2f} s "
                                     "after its first render")
        else:
            fault["evidence"].append("no frame of the new host shown")
        fault["action_end_ns"] = mono_ns()

    def fault_malformed_burst(self, state, fault):
        burst, display = state["burst"], state["display"]
        if burst is None:
            fault["evidence"].append("not run: no private network namespace, and a sender on the shared tcp "
                                     "fallback port would reach other KavoDisplay instances")
            fault["staged"] = False
            return
        if display.output_count(r"client_zmq: subscribed to tcp://127\.0\.0\.1:1235") == 0:
            fault["evidence"].append("KavoDisplay did not subscribe to the fallback port")
            fault["staged"] = False
            return
        burst.stdin.write("wait\n")
        burst.stdin.flush()
        if burst.stdout.readline().strip() != "subscribed":
            fault["evidence"].append("no subscription reached the sender")
            fault["staged"] = False
            return
        rounds = 10
        burst.stdin.write(f"burst {rounds}\n")
        burst.stdin.flush()
        sent = burst.stdout.readline().split()
        fault["burst"] = {k: int(v) for k, v in (field.split("=") for field in sent[2:])}
        fault["burst"]["messages"] = int(sent[1])
        fault["evidence"].append(f"{sent[1]} malformed messages ({rounds} rounds of the wire table's "
                                 f"{int(sent[1]) // rounds} cases) sent on {FALLBACK_ENDPOINT} while the host published")
        fault["action_end_ns"] = mono_ns()

    def load_lut(self, display, path):
        """Loads `path` as the user LUT the way a user does, through the Display card's file chooser:
        the log's answer ("Loaded LUT [N]" or "Could not load the LUT"), or why there was none."""
        if display.item("Load 3D LUT") is None:  # the colour management controls are folded
            display.click("Color management")
            wait_until(lambda: display.item("Load 3D LUT"), 5)
        answers_before = display.output_count(r"Loaded LUT \[|Could not load the LUT")
        if not display.click("Load 3D LUT"):
            return "no \"Load 3D LUT\" button"
        chooser = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Open File$"), 15, 0.2)
        if not chooser:
            return "no file chooser"
        chooser = chooser.split()[0]
        xdotool("windowfocus", "--sync", chooser)
        # The location field first: typed into the file list, the first characters open it and are lost.
        xdotool("key", "ctrl+l")
        time.sleep(0.5)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "10", path)
        time.sleep(0.3)
        xdotool("key", "Return")
        if not display.wait_output(r"Loaded LUT \[|Could not load the LUT", 30, answers_before):
            # A chooser left open holds the main loop (it runs modally there): closed, so that the
            # faults after this one meet a running application.
            if xdotool("search", "--onlyvisible", "--name", "^Open File$"):
                xdotool("windowfocus", "--sync", chooser)
                xdotool("key", "Escape")
                return "no answer in the log within 30 s (the chooser stayed open and was cancelled)"
            return "no answer in the log within 30 s"
        answer = re.findall(r"(Loaded LUT \[\d+\]|Could not load the LUT)", display.process.text())[-1]
        if answer.startswith("Could not"):
            display.confirm_message()  # the failed load's message, as the user would
        return answer

    def fault_cube_rewritten(self, state, fault):
        display = state["display"]
        cube = os.path.join(state["folder"], "soak.cube")
        subprocess.run([PYTHON, os.path.join(HERE, "cube_rewriter.py"), cube, "write", "17"], check=True)
        rewriter = subprocess.Popen([PYTHON, os.path.join(HERE, "cube_rewriter.py"), cube, "churn"],
                                    stdout=subprocess.PIPE, text=True)
        answers = []
        try:
            for _ in range(4):
                answers.append(self.load_lut(display, cube))
        finally:
            rewriter.terminate()
            rewrites = rewriter.communicate(timeout=10)[0].strip()
        subprocess.run([PYTHON, os.path.join(HERE, "cube_rewriter.py"), cube, "write", "33"], check=True)
        final = self.load_lut(display, cube)
        fault["evidence"].append(f"{rewrites} of the file (a 17- or 33-point LUT, truncated and written in pieces) "
                                 f"while it was loaded 4 times: {', '.join(answers)}")
        fault["evidence"].append(f"then the file left whole (33 points) and loaded once more: {final}")
        fault["loads_ended"] = all(a.startswith(("Loaded", "Could not")) for a in answers)
        fault["final_load"] = final
        fault["action_end_ns"] = mono_ns()

    def fault_pulse_killed(self, state, fault):
        display = state["display"]
        if display.output_count(r"SystemAudioCapture: Tap created") == 0:
            fault["evidence"].append("system audio capture was not running before the kill")
        taps_before = display.output_count(r"SystemAudioCapture: Tap created")
        self.pulse.kill()
        killed_ns = mono_ns()
        fault["evidence"].append("the private PulseAudio server killed with SIGKILL")
        time.sleep(5)
        lost = re.findall(r"SystemAudioCapture[^\n]*(?:Lost|lost|fail|could not|Could not)[^\n]*", display.process.text())
        if lost:
            fault["evidence"].append("KavoDisplay: " + lost[0].split("] ", 1)[-1])
        shown = len(display.shown_after(killed_ns))
        fault["evidence"].append(f"{shown} frames shown in the 5 s after the kill")
        self.pulse.start()
        fault["evidence"].append("the server started again on the same socket")
        again = display.wait_output(r"SystemAudioCapture: Tap created", 10, taps_before)
        fault["evidence"].append("capture came back by itself" if again else "capture did not come back within 10 s")
        fault["action_end_ns"] = mono_ns()

    def set_settings_writable(self, display, writable):
        """The settings folder read-only or writable again. A read-only bind mount over it where this
        process may mount (root, or its own user namespace, where permissions would not stop it);
        otherwise its mode."""
        folder = display.settings
        if os.environ.get("KAVO_SOAK_CAN_MOUNT") != "1" and os.geteuid() == 0:
            raise RuntimeError("root ignores a folder's mode, and a read-only mount outside a namespace of the "
                               "soak's own would touch the machine's")
        if os.environ.get("KAVO_SOAK_CAN_MOUNT") == "1":
            if writable:
                subprocess.run(["umount", folder], check=True)
            else:
                subprocess.run(["mount", "--bind", folder, folder], check=True)
                subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
        else:
            os.chmod(folder, 0o755 if writable else 0o555)

    def fault_settings_read_only(self, state, fault):
        display = state["display"]
        before = display.config_values()
        refusals_before = display.output_count(r"cannot save")
        self.set_settings_writable(display, False)
        fault["evidence"].append("the settings folder made read-only")
        try:
            display.key("r")  # the red channel: a saved setting
            said = display.wait_output(r"cannot save", 10, refusals_before)
            message = re.findall(r"[^\n]*cannot save[^\n]*", display.process.text())
            fault["evidence"].append("KavoDisplay said: " + message[-1].split("] ", 1)[-1] if said
                                     else "KavoDisplay said nothing about the failed save")
            fault["message"] = said
            fault["file_unchanged"] = display.config_values() == before
            fault["evidence"].append("config.ini unchanged" if fault["file_unchanged"] else "config.ini changed")
            time.sleep(2)
        finally:
            self.set_settings_writable(display, True)
        fault["evidence"].append("the folder made writable again")
        # Another change saves: the red channel, kept in memory, goes into the file with it.
        display.click("Fullscreen")
        saved = wait_until(lambda: display.config_values().get("view_mode") == "1", 10)
        values = display.config_values()
        fault["kept_and_saved"] = bool(saved) and values.get("color_mode") == "1"
        fault["evidence"].append(f"the next change (the full-window preview) saved view_mode={values.get('view_mode')} "
                                 f"and color_mode={values.get('color_mode')} (the change made while read-only)")
        display.key("Escape")
        display.key("r")
        back = wait_until(lambda: display.config_values().get("color_mode") == "0" and
                          display.config_values().get("view_mode") == "0", 10)
        fault["evidence"].append("back to the split layout and colour, saved" if back else "the way back was not saved")
        fault["action_end_ns"] = mono_ns()


def main():
    work = sys.argv[1]
    session = Session(work)
    warmup = seconds_env("KAVO_SOAK_WARMUP_SECONDS", 30)
    try:
        session.pulse.start()
        if seconds_env("KAVO_SOAK_1080_SECONDS", 600) > 0:
            session.soak("1080p25", "1920x1080", seconds_env("KAVO_SOAK_1080_SECONDS", 600), warmup)
        if seconds_env("KAVO_SOAK_4K_SECONDS", 120) > 0:
            session.soak("4K25", "3840x2160", seconds_env("KAVO_SOAK_4K_SECONDS", 120), warmup)
        if os.environ.get("KAVO_SOAK_FAULTS", "1") != "0":
            session.faults("faults", min(warmup, 15), audio=False)
            session.faults("faults with audio", min(warmup, 15), audio=True)
    except Exception as e:
        session.record["error"] = str(e)
        session.note(f"stopped: {e}")
    finally:
        for d in session.displays:
            if d.process and d.process.running():
                d.process.end(signal.SIGTERM, 10)
        for h in session.hosts:
            if h["process"].running():
                h["process"].end(signal.SIGTERM, 10)
        session.pulse.stop()
        session.record["ended_ns"] = mono_ns()
        session.save()
    return 1 if "error" in session.record else 0


if __name__ == "__main__":
    sys.exit(main())
