#!/usr/bin/python3
"""The reference for the frame-link benchmark: a python3-zmq publisher and subscriber in one process
moving 4-byte-per-pixel frames (the same two-part messages) with zero-copy receive and the same
in-flight window as the C++ run. Prints frames per second.

    frame_link_python_pair.py <width> <height> ipc|tcp
"""
import os
import sys
import threading
import time

import zmq

IN_FLIGHT = 4


def main():
    width, height, transport = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    endpoint = "tcp://127.0.0.1:47812" if transport == "tcp" else f"ipc:///tmp/kavo_bench_py_{os.getpid()}"
    frame_count = max(60, int(600 * 1920 * 1080 / (width * height)))
    context = zmq.Context()
    pub = context.socket(zmq.XPUB)
    pub.setsockopt(zmq.SNDHWM, 75)
    pub.setsockopt(zmq.LINGER, 0)
    pub.bind(endpoint)
    sub = context.socket(zmq.SUB)
    sub.setsockopt(zmq.RCVHWM, 75)
    sub.setsockopt(zmq.LINGER, 0)
    sub.setsockopt(zmq.SUBSCRIBE, b"")
    sub.connect(endpoint)
    pub.recv()  # the subscription has arrived
    time.sleep(0.05)

    received = 0
    cond = threading.Condition()

    def receive():
        nonlocal received
        while received < frame_count:
            parts = sub.recv_multipart(copy=False)
            _ = parts[1].buffer  # the payload, without a copy
            with cond:
                received += 1
                cond.notify()

    header = bytes(1312)
    payload = bytes(width * height * 4)
    thread = threading.Thread(target=receive)
    thread.start()
    start = time.perf_counter()
    for sent in range(frame_count):
        with cond:
            cond.wait_for(lambda: received >= sent - IN_FLIGHT)
        pub.send(header, zmq.SNDMORE)
        pub.send(payload, copy=False)
    thread.join()
    elapsed = time.perf_counter() - start
    print(f"{frame_count / elapsed:.2f}")
    sub.close()
    pub.close()
    context.term()
    if transport != "tcp":
        os.unlink(endpoint[len("ipc://"):])  # libzmq leaves the socket file behind


if __name__ == "__main__":
    main()
