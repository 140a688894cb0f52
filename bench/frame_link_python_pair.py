#!/usr/bin/python3
"""The reference for the frame-link benchmark: a python3-zmq publisher and subscriber in one process
moving 4-byte-per-pixel frames (the same two-part messages) with the same in-flight window as the C++
run. Prints frames per second.

    frame_link_python_pair.py <width> <height> ipc|tcp [link|zero-copy]

link (the default) does the work the frame link's contracts ask for: each end has a context (and so
an I/O thread) of its own, as the two processes of a real link have; the sender copies the frame out of
its reused buffer into a warm send buffer before sending (its caller may overwrite the buffer at once),
and the receiver copies
each payload into a receive buffer, which is reused once the frame has been taken, as the owner's pool
reuses its buffers. zero-copy is the lighter pair the
benchmark used before: one shared context and I/O thread for both ends, the payload sent and received
without a copy.
"""
import os
import sys
import threading
import time

import zmq

IN_FLIGHT = 4


def main():
    width, height, transport = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    zero_copy = len(sys.argv) > 4 and sys.argv[4] == "zero-copy"
    endpoint = "tcp://127.0.0.1:47812" if transport == "tcp" else f"ipc:///tmp/kavo_bench_py_{os.getpid()}"
    frame_count = max(60, int(600 * 1920 * 1080 / (width * height)))
    size = width * height * 4
    pub_context = zmq.Context()
    sub_context = pub_context if zero_copy else zmq.Context()
    pub = pub_context.socket(zmq.XPUB)
    pub.setsockopt(zmq.SNDHWM, 75)
    pub.setsockopt(zmq.LINGER, 0)
    pub.bind(endpoint)
    sub = sub_context.socket(zmq.SUB)
    sub.setsockopt(zmq.RCVHWM, 75)
    sub.setsockopt(zmq.LINGER, 0)
    sub.setsockopt(zmq.SUBSCRIBE, b"")
    sub.connect(endpoint)
    pub.recv()  # the subscription has arrived
    time.sleep(0.05)

    received = 0
    cond = threading.Condition()
    receive_buffer = None if zero_copy else memoryview(bytearray(size))

    def receive():
        nonlocal received
        while received < frame_count:
            parts = sub.recv_multipart(copy=False)
            if zero_copy:
                _ = parts[1].buffer  # the payload, without a copy
            else:
                receive_buffer[:] = parts[1].buffer
            with cond:
                received += 1
                cond.notify()

    header = bytes(1312)
    frame = bytearray(size) if not zero_copy else bytes(size)
    # Warm send buffers, each reused once ZeroMQ has let go of it, as the C++ publisher keeps them.
    send_buffers = []  # (buffer, tracker of its last send)

    def send_buffer():
        for entry in send_buffers:
            if entry[1].done:
                send_buffers.remove(entry)
                return entry[0]
        return bytearray(size)
    thread = threading.Thread(target=receive)
    thread.start()
    start = time.perf_counter()
    for sent in range(frame_count):
        with cond:
            cond.wait_for(lambda: received >= sent - IN_FLIGHT)
        pub.send(header, zmq.SNDMORE)
        if zero_copy:
            pub.send(frame, copy=False)
        else:
            # The sender's buffer is reused at once: the frame goes out from a copy.
            copy = send_buffer()
            memoryview(copy)[:] = frame
            send_buffers.append((copy, pub.send(copy, copy=False, track=True)))
    thread.join()
    elapsed = time.perf_counter() - start
    print(f"{frame_count / elapsed:.2f}")
    sub.close()
    pub.close()
    sub_context.term()
    if not zero_copy:
        pub_context.term()
    if transport != "tcp":
        os.unlink(endpoint[len("ipc://"):])  # libzmq leaves the socket file behind


if __name__ == "__main__":
    main()
