#!/usr/bin/python3
"""An independent subscriber for the plug-in's frames: checks each header byte for byte against the
published table and each payload against a numpy compaction of the frame the test rendered.

    ofx_frame_peer.py <endpoint> <expectations.json>

Prints "ready" once it has connected, "synced" at the first message (live or keep-alive: the
publisher's first frame may go out before the subscription reaches it), then checks the next live
frames against expectations["frames"] in order, listens expectations["linger"] seconds more and
prints one JSON report line.

Each expected frame: {"header": {fields of header_packer}, "source": {"width", "height", "seed",
"components"} or null (payload not checked, only its size), "scaling": 0/1/other}.
expectations["keep_alive_source"], when given, is the frame keep-alives must carry.

The source pattern, per component c of the pixel at (x, y) from the bottom-left pixel:
k = (7x + 13y + 29c + 31 seed) mod 263, value k / 200 - 0.15 in float32, NaN where
(x + 3y + c + seed) mod 101 == 0.
"""
import json
import os
import sys
import time

import numpy as np
import zmq

sys.path.insert(0, os.path.dirname(__file__))
import header_packer  # noqa: E402

WATCHDOG = 256


def pattern(width, height, seed, components):
    y = np.arange(height, dtype=np.int32)[:, None, None]
    x = np.arange(width, dtype=np.int32)[None, :, None]
    c = np.arange(components, dtype=np.int32)[None, None, :]
    k = (7 * x + 13 * y + 29 * c + 31 * seed) % 263
    values = k.astype(np.float32) / np.float32(200) - np.float32(0.15)
    values[(x + 3 * y + c + seed) % 101 == 0] = np.float32("nan")
    return values  # [row from the bottom][column][component]


def compact(source, scaling):
    """8-bit blue, green, red, 255 at full, half or quarter size, the bottom row first."""
    height, width = source.shape[0], source.shape[1]
    shift = 0 if scaling == 0 else (1 if scaling == 1 else 2)
    w, h = width >> shift, height >> shift
    x_ratio = np.float32(width) / np.float32(w)
    y_ratio = np.float32(height) / np.float32(h)
    columns = np.minimum((np.arange(w, dtype=np.float32) * x_ratio).astype(np.int64), width - 1)
    rows = np.maximum(height - 1 - (np.arange(h, dtype=np.float32) * y_ratio).astype(np.int64), 0)
    picked = source[rows][:, columns]
    if picked.shape[2] == 1:  # an alpha image shows as grey
        picked = np.repeat(picked, 3, axis=2)
    with np.errstate(invalid="ignore"):
        clamped = np.where(picked > 0, np.where(picked < 1, picked, np.float32(1)), np.float32(0))
    levels = (clamped.astype(np.float32) * np.float32(255)).astype(np.uint8)
    out = np.empty((h, w, 4), dtype=np.uint8)
    out[..., 0] = levels[..., 2]
    out[..., 1] = levels[..., 1]
    out[..., 2] = levels[..., 0]
    out[..., 3] = 255
    return out.tobytes()


def expected_payload(frame):
    source = frame.get("source")
    if not source:
        return None
    image = pattern(source["width"], source["height"], source["seed"], source["components"])
    return compact(image, frame.get("scaling", 0))


def header_differences(data, expected_fields):
    expected = header_packer.pack(expected_fields)
    if data == expected:
        return []
    if len(data) != len(expected):
        return [f"header has {len(data)} bytes"]
    got, want = header_packer.unpack(data), header_packer.unpack(expected)
    named = [f"{k}: {got[k]} != {want[k]}" for k in want if got[k] != want[k]]
    return named or ["bytes outside the named fields differ"]


def main():
    endpoint, expectations_path = sys.argv[1], sys.argv[2]
    with open(expectations_path) as f:
        expectations = json.load(f)
    frames = expectations.get("frames", [])
    context = zmq.Context()
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.RCVHWM, 1000)
    socket.setsockopt(zmq.SUBSCRIBE, b"")
    socket.connect(endpoint)
    print("ready", flush=True)

    deadline = time.monotonic() + expectations.get("sync_timeout", 20)
    synced = False
    while time.monotonic() < deadline:
        if socket.poll(100):
            socket.recv_multipart()
            synced = True
            break
    print("synced" if synced else "not synced", flush=True)

    keep_alive_payload = None
    if expectations.get("keep_alive_source"):
        keep_alive_payload = expected_payload({"source": expectations["keep_alive_source"], "scaling": 0})
    report = {"checked": 0, "failures": [], "extra_live": [], "keep_alives": [], "arrivals": []}
    expected_payloads = [expected_payload(frame) for frame in frames]
    index = 0
    end = time.monotonic() + expectations.get("frame_timeout", 30)
    linger_end = None
    while synced:
        now = time.monotonic()
        if index >= len(frames) and linger_end is None:
            linger_end = now + expectations.get("linger", 0)
        if (linger_end is not None and now >= linger_end) or now >= end:
            break
        if not socket.poll(50):
            continue
        parts = socket.recv_multipart()
        arrived = time.monotonic()
        fields = header_packer.unpack(parts[0]) if len(parts[0]) == header_packer.SIZE else None
        if fields is None:
            report["failures"].append("a message whose first part is not a header")
            continue
        if fields["flags"] & WATCHDOG:
            payload_ok = keep_alive_payload is None or (len(parts) == 2 and parts[1] == keep_alive_payload)
            report["keep_alives"].append({"time": fields["time"], "payload_ok": payload_ok})
            continue
        report["arrivals"].append(arrived)
        if index >= len(frames):
            report["extra_live"].append(fields["time"])
            continue
        frame = frames[index]
        problems = header_differences(parts[0], frame["header"])
        if len(parts) != 2:
            problems.append(f"{len(parts)} parts, not 2")
        else:
            want = expected_payloads[index]
            size = frame["header"]["width"] * frame["header"]["height"] * 4
            if len(parts[1]) != size:
                problems.append(f"payload of {len(parts[1])} bytes, not {size}")
            elif want is not None and parts[1] != want:
                got = np.frombuffer(parts[1], dtype=np.uint8)
                ref = np.frombuffer(want, dtype=np.uint8)
                at = int(np.nonzero(got != ref)[0][0])
                problems.append(f"payload byte {at} is {got[at]}, not {ref[at]} "
                                f"({int(np.count_nonzero(got != ref))} bytes differ)")
        if problems:
            report["failures"].append({"frame": index, "problems": problems})
        index += 1
        report["checked"] = index
    print(json.dumps(report), flush=True)
    socket.close()
    context.term()


if __name__ == "__main__":
    main()
