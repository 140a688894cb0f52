#!/usr/bin/python3
"""The soak's report, from what soak_session.py left in the work folder: for each scenario, every
frame the plug-in published (the host's render log) either shown (KavoDisplay's road trace, joined on
the frame index the plug-in sends as the header's time) or counted as dropped by cause; the latency
from render to present per minute; resident memory of both processes; live textures and pool ranges;
then the faults and one table.

    soak_report.py <work folder>     prints the report (markdown) and writes it to report.md there
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trace_lines  # noqa: E402

# The objects the road holds, which come back to their level whenever the stream is quiet.
HELD_KEYS = ("textures", "textures_pooled", "memory_ranges", "receive_slots")
STALL_NS = 80_000_000  # two frame periods at 25 fps


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return None
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def ms(ns):
    return "-" if ns is None else f"{ns / 1e6:.1f}"


def mib(kib):
    return "-" if kib is None else f"{kib / 1024:.1f} MiB"


def growth(start, end):
    if start is None or end is None:
        return "-"
    change = end - start
    return f"{change / 1024:+.1f} MiB ({100.0 * change / start:+.1f} %)"


def count_delta(start, end, key):
    if not start or not end:
        return 0
    return end[key] - start[key]


def frame_window(scenario, start, end):
    """What the hosts rendered between the two quiet marks, and what KavoDisplay did with it."""
    frames, _ = trace_lines.read_trace(scenario["trace"])
    hosts = []
    for h in scenario["hosts"]:
        rendered = trace_lines.read_render_log(h["render_log"])
        hosts.append({"rendered": rendered, "first_ns": rendered[0][1] if rendered else None})
    starts = [h["first_ns"] for h in hosts]

    def host_of(present_ns):
        # A host's frames are presented after its first render and before the next host's.
        owner = None
        for i, first in enumerate(starts):
            if first is not None and first <= present_ns:
                owner = i
        return owner

    presented = [dict() for _ in hosts]   # frame index -> first present
    unpresented = [set() for _ in hosts]  # processed, replaced before any present
    last_owner = 0
    for f in frames:
        if f["present_ns"] >= 0:
            owner = host_of(f["present_ns"])
            if owner is None:
                continue
            last_owner = owner
            index = int(f["time"])
            if index not in presented[owner] or f["present_ns"] < presented[owner][index]:
                presented[owner][index] = f["present_ns"]
        else:
            unpresented[last_owner].add(int(f["time"]))
    window = (start["resumed_ns"], end["paused_ns"])
    sent = shown = not_presented = early = 0
    latencies = []  # (render ns, latency ns)
    for i, h in enumerate(hosts):
        first_shown = min(presented[i]) if presented[i] else None
        for index, render_ns in h["rendered"]:
            if not window[0] <= render_ns <= window[1]:
                continue
            sent += 1
            # A host started while KavoDisplay runs publishes before the subscriber's reconnection
            # reaches its new socket: those frames never arrive, and nothing can count them.
            if i > 0 and first_shown is not None and index < first_shown:
                early += 1
            present_ns = presented[i].get(index)
            if present_ns is not None:
                shown += 1
                latencies.append((render_ns, present_ns - render_ns, present_ns))
            elif index in unpresented[i]:
                not_presented += 1
    dropped = {key: count_delta(start["counts"], end["counts"], key)
               for key in trace_lines.LOSS_KEYS + trace_lines.LINK_KEYS}
    unaccounted = sent - shown - not_presented - sum(dropped.values())
    before_subscription = max(0, min(unaccounted, early))
    return {"sent": sent, "shown": shown, "not_presented": not_presented, "dropped": dropped,
            "before_subscription": before_subscription, "unaccounted": unaccounted - before_subscription,
            "latencies": latencies, "seconds": (window[1] - window[0]) / 1e9}


def gaps(times):
    """How many of the gaps between consecutive times exceed two frame periods, and the longest gap."""
    ordered = sorted(times)
    steps = [b - a for a, b in zip(ordered, ordered[1:])]
    return len([s for s in steps if s > STALL_NS]), max(steps) if steps else None


def dropped_text(window):
    parts = [f"{key} {value}" for key, value in window["dropped"].items() if value]
    if window["not_presented"]:
        parts.append(f"replaced before a present {window['not_presented']}")
    if window["before_subscription"]:
        parts.append(f"published before the subscriber reached the new host {window['before_subscription']}")
    if window["unaccounted"]:
        parts.append(f"**unaccounted {window['unaccounted']}**")
    return ", ".join(parts) if parts else "none"


def latency_rows(window, origin_ns):
    minutes = {}
    for render_ns, latency, _ in window["latencies"]:
        minutes.setdefault(int((render_ns - origin_ns) // 60e9), []).append(latency)
    rows = []
    for minute in sorted(minutes):
        values = minutes[minute]
        rows.append((minute + 1, len(values), statistics.median(values), percentile(values, 0.99), max(values)))
    return rows


def soak_section(scenario, out):
    start, end = scenario.get("start"), scenario.get("end")
    out.append(f"## {scenario['name']}: {scenario['size']} at 25 fps, {scenario['seconds']:.0f} s\n")
    if not start or not end:
        out.append("Did not reach its end: see session.json.\n")
        return {"scenario": scenario["name"], "sent": "-", "shown": "-", "dropped": "-", "memory": "-",
                "result": "not run to its end"}
    window = frame_window(scenario, start, end)
    problems = []
    out.append(f"- Frames the host rendered (and the plug-in published) between the quiet marks: {window['sent']} "
               f"in {window['seconds']:.0f} s ({window['sent'] / max(window['seconds'], 1e-9):.2f} per second)")
    out.append(f"- Shown: {window['shown']}; not shown, by cause: {dropped_text(window)}")
    if window["unaccounted"]:
        problems.append(f"{window['unaccounted']} frames neither shown nor counted")
    lost = sum(v for k, v in window["dropped"].items() if k != "stream_end") + window["not_presented"]
    notes = []
    if lost and scenario["size"] == "1920x1080":
        problems.append(f"{lost} frames dropped at 1080p25")
    elif lost:
        notes.append(f"{lost} dropped (the goal of none is 1080p25's)")
    rate = window["sent"] / max(window["seconds"], 1e-9)
    if rate < 24.5:
        notes.append(f"the host rendered {rate:.1f} frames per second, not 25")
    stalls = gaps([p for _, _, p in window["latencies"]])
    host_stalls = gaps([t for h in scenario["hosts"] for _, t in trace_lines.read_render_log(h["render_log"])
                        if start["resumed_ns"] <= t <= end["paused_ns"]])
    out.append(f"- Gaps of more than {STALL_NS // 1_000_000} ms between two presents of new frames: {stalls[0]} "
               f"(longest {ms(stalls[1])} ms); between two of the host's renders: {host_stalls[0]} "
               f"(longest {ms(host_stalls[1])} ms)")
    rows = latency_rows(window, start["resumed_ns"])
    out.append("\nLatency from the host's render call to the present that showed the frame:\n")
    out.append("| minute | frames | median ms | p99 ms | max ms |")
    out.append("| --- | --- | --- | --- | --- |")
    for minute, n, median, p99, worst in rows:
        out.append(f"| {minute} | {n} | {ms(median)} | {ms(p99)} | {ms(worst)} |")
    if len(rows) >= 2:
        first, last = rows[0][2], rows[-1][2]
        grew = last > first * 1.25 + 2e6
        out.append(f"\nMedian first minute {ms(first)} ms, last minute {ms(last)} ms: "
                   f"{'**grew**' if grew else 'no growth'}.")
        if grew:
            problems.append("latency grew")
    out.append("\nResident memory (VmRSS) after the warm-up and at the end:\n")
    out.append("| process | after warm-up | end | growth |")
    out.append("| --- | --- | --- | --- |")
    for who, key in (("KavoDisplay", "rss_app_kib"), ("kavo-ofx-host", "rss_host_kib")):
        out.append(f"| {who} | {mib(start[key])} | {mib(end[key])} | {growth(start[key], end[key])} |")
    samples = scenario.get("samples", [])
    if samples:
        out.append("\nPer minute (KavoDisplay / host): " + ", ".join(
            f"{mib(s['rss_app_kib'])} / {mib(s['rss_host_kib'])}" for s in samples))
    held = []
    for key in HELD_KEYS:
        a, b = start["counts"][key], end["counts"][key]
        held.append(f"{key} {a} -> {b}" + ("" if a == b else " **differs**"))
        if key != "textures_pooled" and a != b:
            problems.append(f"{key} {a} at the start, {b} at the end")
    out.append("\nHeld by the road at the quiet marks (start -> end): " + ", ".join(held) +
               " (pooled textures wait for reuse and are freed after 250 unused frames)")
    out.append(f"\nKavoDisplay's exit after SIGTERM: {scenario.get('app_exit')}; the host's: {scenario.get('host_exit')}\n")
    if scenario.get("app_exit") != 0:
        problems.append(f"KavoDisplay exit code {scenario.get('app_exit')}")
    app_growth = growth(start["rss_app_kib"], end["rss_app_kib"])
    host_growth = growth(start["rss_host_kib"], end["rss_host_kib"])
    return {"scenario": scenario["name"], "sent": window["sent"], "shown": window["shown"],
            "dropped": dropped_text(window), "memory": f"app {app_growth}, host {host_growth}",
            "result": ("pass" if not problems else "**" + "; ".join(problems) + "**") +
                      "".join(f"; {n}" for n in notes)}


def fault_result(fault, window):
    if fault.get("staged") is False:
        return "not run"
    problems = []
    if not fault.get("app_running"):
        problems.append("KavoDisplay ended")
    if not fault.get("host_running"):
        problems.append("the host ended")
    if not fault.get("frames_back"):
        problems.append("no frames after the fault")
    if fault["name"] == "malformed burst" and "burst" in fault:
        for kind in ("header", "limits", "parts"):
            got = window["refused"][f"link_refused_{kind}"]
            if got != fault["burst"][kind]:
                problems.append(f"{kind} refusals {got}, {fault['burst'][kind]} sent")
    if fault["name"].startswith(".cube"):
        if not fault.get("loads_ended"):
            problems.append("a load did not end")
        if not str(fault.get("final_load", "")).startswith("Loaded LUT [33]"):
            problems.append("the whole file did not load")
    if fault["name"].startswith("settings"):
        if not fault.get("message"):
            problems.append("no message")
        if not fault.get("file_unchanged"):
            problems.append("config.ini changed while read-only")
        if not fault.get("kept_and_saved"):
            problems.append("the change was not saved once writable")
    return "survived" if not problems else "**" + "; ".join(problems) + "**"


def faults_section(scenario, out):
    out.append(f"## {scenario['name'].capitalize()}: 1920x1080 at 25 fps" +
               (", NDI output (to the in-process recorder) with system audio captured" if scenario.get("audio") else "") +
               "\n")
    rows = []
    for fault in scenario.get("faults", []):
        start, end = fault.get("start"), fault.get("end")
        if not start or not end:
            rows.append({"scenario": fault["name"], "sent": "-", "shown": "-", "dropped": "-", "memory": "-",
                         "result": "did not end"})
            continue
        window = frame_window(scenario, start, end)
        window["refused"] = {key: count_delta(start["counts"], end["counts"], key) for key in trace_lines.REFUSAL_KEYS}
        result = fault_result(fault, window)
        out.append(f"### {fault['name']}: {result}\n")
        for line in fault["evidence"]:
            out.append(f"- {line}")
        refused = ", ".join(f"{k.replace('link_refused_', '')} {v}" for k, v in window["refused"].items())
        out.append(f"- Frames between the quiet marks: {window['sent']} rendered, {window['shown']} shown, "
                   f"not shown: {dropped_text(window)}; refused by the subscriber: {refused}")
        host_memory = growth(start["rss_host_kib"], end["rss_host_kib"]) if fault["name"] != "publisher killed" \
            else f"new process, {mib(end['rss_host_kib'])}"
        out.append(f"- Memory: KavoDisplay {mib(start['rss_app_kib'])} -> {mib(end['rss_app_kib'])}, "
                   f"host {mib(start['rss_host_kib'])} -> {mib(end['rss_host_kib'])}\n")
        rows.append({"scenario": f"{scenario['name']}: {fault['name']}", "sent": window["sent"], "shown": window["shown"],
                     "dropped": dropped_text(window),
                     "memory": f"app {growth(start['rss_app_kib'], end['rss_app_kib'])}, host {host_memory}",
                     "result": result})
    out.append(f"KavoDisplay's exit after SIGTERM: {scenario.get('app_exit')}; the host's: {scenario.get('host_exit')}\n")
    return rows


def main():
    work = sys.argv[1]
    with open(os.path.join(work, "session.json")) as f:
        record = json.load(f)
    out = ["# Soak report\n", f"Build: {record['build']}; every process on CPUs 0 and 1, LP_NUM_THREADS=2.\n"]
    if record.get("error"):
        out.append(f"**The session stopped early: {record['error']}**\n")
    rows = []
    for scenario in record["scenarios"]:
        if scenario["kind"] == "soak":
            rows.append(soak_section(scenario, out))
        else:
            rows.extend(faults_section(scenario, out))
    out.append("## Summary\n")
    out.append("| scenario | frames sent | shown | dropped by cause | memory growth | result |")
    out.append("| --- | --- | --- | --- | --- | --- |")
    for r in rows:
        out.append(f"| {r['scenario']} | {r['sent']} | {r['shown']} | {r['dropped']} | {r['memory']} | {r['result']} |")
    text = "\n".join(out) + "\n"
    with open(os.path.join(work, "report.md"), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
