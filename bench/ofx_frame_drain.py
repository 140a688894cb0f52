#!/usr/bin/python3
"""A subscriber that keeps reading the plug-in's frames until its standard input closes, then prints
how many live frames and keep-alives it received.

    ofx_frame_drain.py <endpoint>
"""
import sys

import zmq

WATCHDOG = 256


def main():
    context = zmq.Context()
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.RCVHWM, 1000)
    socket.setsockopt(zmq.SUBSCRIBE, b"")
    socket.connect(sys.argv[1])
    poller = zmq.Poller()
    poller.register(socket, zmq.POLLIN)
    poller.register(sys.stdin, zmq.POLLIN)
    live, keep_alives = 0, 0
    while True:
        events = dict(poller.poll(1000))
        if socket in events:
            parts = socket.recv_multipart(copy=False)
            flags = int.from_bytes(parts[0].buffer[36:40], "little")
            if flags & WATCHDOG:
                keep_alives += 1
            else:
                live += 1
        if sys.stdin.fileno() in events and not sys.stdin.buffer.read(1):
            break
    print(f"ofx_frame_drain: {live} frames, {keep_alives} keep-alives", flush=True)
    socket.close()
    context.term()


if __name__ == "__main__":
    main()
