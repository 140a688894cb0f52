#!/usr/bin/python3
"""An independent frame-link peer on python3-zmq, for checking the C++ ends against.

    zmq_peer.py publish <endpoint> <count> <width> <height>
        binds an XPUB socket, waits for a subscriber, sends <count> frames (time = index)
    zmq_peer.py subscribe <endpoint> <count>
        connects a SUB socket, receives <count> live frames (keep-alives skipped) and prints a JSON summary
    zmq_peer.py script <endpoint> <script.json>
        binds an XPUB socket, waits for a subscriber and sends the script's groups in order: each group
        {"header": {fields}, "fill": [bytes of one pixel], "count": n, "interval_ms": t, "eyes": [{fields},
        {fields}]} sends n messages t ms apart (header time = the group's "time" + index), or n stereo pairs
        when "eyes" gives the two eyes' own fields; the payload is the fill repeated to the header's size
        (for V210 the fill is whole words, repeated along the rows), or cut or padded with zeros to the
        group's "payload_bytes" when it gives them
Payload byte j of frame i is (i*7 + j*13 + (j >> 8)) mod 256, audio-free.
"""
import json
import os
import struct
import sys
import time

import zmq

sys.path.insert(0, os.path.dirname(__file__))
import header_packer  # noqa: E402

WATCHDOG = 256


def payload(index, size):
    return bytes((index * 7 + j * 13 + (j >> 8)) & 0xFF for j in range(size))


def remove_socket_file(endpoint):
    """libzmq leaves the file of a bound ipc endpoint behind."""
    if endpoint.startswith("ipc://"):
        try:
            os.unlink(endpoint[len("ipc://"):])
        except FileNotFoundError:
            pass


def publish(endpoint, count, width, height):
    context = zmq.Context()
    socket = context.socket(zmq.XPUB)
    socket.setsockopt(zmq.LINGER, 2000)
    socket.setsockopt(zmq.SNDHWM, 10000)
    socket.bind(endpoint)
    if not socket.poll(10000):
        raise SystemExit("no subscriber came")
    socket.recv()  # the subscription
    size = width * height * 4
    for i in range(count):
        header = header_packer.pack({"width": width, "height": height, "bytes_per_pixel": 4, "fps": 3, "time": float(i)})
        socket.send_multipart([header, payload(i, size)])
        time.sleep(0.002)
    socket.close()
    context.term()
    remove_socket_file(endpoint)


def subscribe(endpoint, count):
    context = zmq.Context()
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.SUBSCRIBE, b"")
    socket.connect(endpoint)
    print("ready", flush=True)
    times, intact = [], True
    deadline = time.monotonic() + 20
    while len(times) < count and time.monotonic() < deadline:
        if not socket.poll(500):
            continue
        parts = socket.recv_multipart(copy=False)
        fields = header_packer.unpack(bytes(parts[0].buffer))
        if fields["flags"] & WATCHDOG:
            continue
        index = int(fields["time"])
        size = fields["width"] * fields["height"] * (fields["bytes_per_pixel"] & 7)
        intact = intact and fields["magic"].startswith("ImageHeader037\0") and len(parts) == 2 \
            and bytes(parts[1].buffer) == payload(index, size)
        times.append(index)
    print(json.dumps({"received": len(times), "intact": intact, "times": times}), flush=True)
    socket.close()
    context.term()


def script(endpoint, path):
    with open(path) as f:
        groups = json.load(f)
    context = zmq.Context()
    socket = context.socket(zmq.XPUB)
    socket.setsockopt(zmq.LINGER, 2000)
    socket.setsockopt(zmq.SNDHWM, 10000)
    socket.bind(endpoint)
    if not socket.poll(20000):
        raise SystemExit("no subscriber came")
    socket.recv()  # the subscription
    for group in groups:
        base = group["header"]
        for i in range(group["count"]):
            for eye in group.get("eyes", [{}]):
                fields = dict(base, **eye)
                fields["time"] = float(group.get("time", 0) + i)
                if "eyes" in group:
                    fields["pair_id"] = group.get("time", 0) + i + 1
                header = header_packer.pack(fields)
                pixels = fields["width"] * fields["height"]
                if fields.get("pixel_format", 1) == 5:  # V210: 48-pixel groups of 128 bytes
                    size = (fields["width"] + 47) // 48 * 128 * fields["height"]
                    fill = bytes(group["fill"]) or bytes(1)  # a fill of whole words, repeated along the rows
                    data = (fill * (size // len(fill) + 1))[:size]
                else:
                    data = bytes(group["fill"]) * pixels
                if "payload_bytes" in group:  # a payload of another size than the header announces
                    data = (data + bytes(group["payload_bytes"]))[:group["payload_bytes"]]
                socket.send_multipart([header, data])
            time.sleep(group.get("interval_ms", 40) / 1000.0)
    print("done", flush=True)
    time.sleep(0.5)
    socket.close()
    context.term()
    remove_socket_file(endpoint)


def main():
    mode, endpoint = sys.argv[1], sys.argv[2]
    if mode == "publish":
        publish(endpoint, int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif mode == "subscribe":
        subscribe(endpoint, int(sys.argv[3]))
    elif mode == "script":
        script(endpoint, sys.argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
