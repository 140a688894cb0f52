"""The lines the soak reads: KavoDisplay's road trace (KAVO_ROAD_TRACE; written by
KavoDisplayCommon/main_view/diagnostics/road_trace.cpp) and kavo-ofx-host's render log (--render-log).

    trace_lines.py <trace file>   prints the parsed lines as JSON, one per line (for the C++ test)
"""
import json
import sys

# The counts line's keys, in the order KavoDisplay writes them.
COUNT_KEYS = ("displayed", "late", "queue_full", "upload_refused", "decode_failed", "stream_end", "ndi_output_full",
              "ndi_late", "pool_refused", "link_no_buffer", "link_refused_header", "link_refused_limits",
              "link_refused_parts", "link", "textures", "textures_pooled", "memory_ranges", "receive_slots")
# The frames the road counted as not shown, by cause (stream_end: given back after the stream stopped).
# The NDI counts (shown frames that did not go out over NDI) are not among them.
LOSS_KEYS = ("late", "queue_full", "upload_refused", "decode_failed", "stream_end")
# What the frame link itself did not hand on (the current subscriber's, from 0 at each connection).
LINK_KEYS = ("pool_refused", "link_no_buffer")
REFUSAL_KEYS = ("link_refused_header", "link_refused_limits", "link_refused_parts")


def parse_trace_line(line):
    """("frame", {"time", "present_ns"}), ("counts", {"at_ns", key: value...}) or None for a line of
    neither form (a line cut by a process killed while writing)."""
    fields = line.split()
    if len(fields) == 3 and fields[0] == "frame":
        try:
            return "frame", {"time": float(fields[1]), "present_ns": int(fields[2])}
        except ValueError:
            return None
    if len(fields) == 2 + len(COUNT_KEYS) and fields[0] == "counts":
        values = {"at_ns": int(fields[1])}
        for key, field in zip(COUNT_KEYS, fields[2:]):
            name, _, value = field.partition("=")
            if name != key or not value.lstrip("-").isdigit():
                return None
            values[key] = int(value)
        return "counts", values
    return None


def read_trace(path):
    """The frame and counts records of a trace file, in order."""
    frames, counts = [], []
    try:
        with open(path) as f:
            for line in f:
                parsed = parse_trace_line(line)
                if parsed is None:
                    continue
                (frames if parsed[0] == "frame" else counts).append(parsed[1])
    except FileNotFoundError:
        pass
    return frames, counts


def read_render_log(path):
    """[(frame index, CLOCK_MONOTONIC ns at render)] of a kavo-ofx-host render log."""
    rendered = []
    try:
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 2 and fields[0].isdigit() and fields[1].isdigit():
                    rendered.append((int(fields[0]), int(fields[1])))
    except FileNotFoundError:
        pass
    return rendered


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            parsed = parse_trace_line(line)
            print(json.dumps(None if parsed is None else {"kind": parsed[0], **parsed[1]}))


if __name__ == "__main__":
    main()
