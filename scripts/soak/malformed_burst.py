#!/usr/bin/python3
"""A publisher of malformed frame messages for the soak: the cases of the frame link's wire table
(tests/network/frame_link_malformed_traffic_test.cpp, bad_messages) sent to KavoDisplay's subscription.

    malformed_burst.py <endpoint> <header_packer.py folder>

Binds an XPUB socket on <endpoint> (the publisher binds, subscribers connect: KavoDisplay subscribes to
the tcp fallback beside the ipc socket when one of its user's sockets listens there as it connects).
Then it reads commands on standard input, one per line:
    wait             prints "subscribed" once a subscriber has joined (at once when one has)
    burst <rounds>   sends every case <rounds> times, prints "sent <messages> header=<n> limits=<n> parts=<n>"
                     (the refusals the subscriber should count, by kind)
    quit             closes the socket
"""
import sys

import zmq

W, H = 16, 8
PAYLOAD = W * H * 4
INDEX = 500  # the bad frames' time: never one the plug-in sends this early in a run, and never shown


def main():
    endpoint, packer_folder = sys.argv[1], sys.argv[2]
    sys.path.insert(0, packer_folder)
    import header_packer  # noqa: E402

    def header(**changes):
        fields = {"width": W, "height": H, "bytes_per_pixel": 4, "fps": 3, "time": float(INDEX)}
        fields.update(changes)
        return header_packer.pack(fields)

    def wrong_version():
        data = bytearray(header())
        data[13] = ord("6")
        return bytes(data)

    payload = bytes((INDEX * 7 + j * 13 + (j >> 8)) & 0xFF for j in range(PAYLOAD))
    good = header()
    # (parts, refusal kind), in the order of the C++ table.
    cases = [
        ([good, payload[:-1]], "parts"),                                   # short payload
        ([good, payload + b"x"], "parts"),                                 # long payload
        ([good], "parts"),                                                 # missing payload
        ([good, payload, b"x"], "parts"),                                  # extra part
        ([header(audio_size=64), payload], "parts"),                       # missing audio part
        ([header(audio_size=64), payload, b"a" * 63], "parts"),            # short audio part
        ([header(width=8192, height=8192, pixel_format=18), b"p" * 16], "parts"),  # oversized claim
        ([wrong_version(), payload], "header"),                            # wrong version
        ([good[:1311], payload], "header"),                                # 1311-byte header
        ([good + b"x", payload], "header"),                                # 1313-byte header
        ([b""], "header"),                                                 # empty message
        ([header(width=0), b""], "limits"),                                # width 0
        ([header(height=32769), payload], "limits"),                       # height 32769
        ([header(pixel_format=21), payload], "limits"),                    # format 21
        ([header(pixel_format=-5), payload], "limits"),                    # format -5
        ([header(bytes_per_pixel=0), payload], "limits"),                  # no bytes per pixel
        ([header(width=32768, height=32768, pixel_format=18), payload], "limits"),  # payload over 1 GiB
        ([header(audio_size=67108865), payload, b"a"], "limits"),          # audio over 64 MiB
    ]

    context = zmq.Context()
    socket = context.socket(zmq.XPUB)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.SNDHWM, 100000)
    socket.bind(endpoint)
    print("bound", flush=True)
    subscribed = False
    for line in sys.stdin:
        command = line.split()
        if not command:
            continue
        if command[0] == "wait":
            while not subscribed:
                if socket.poll(1000):
                    socket.recv()
                    subscribed = True
            print("subscribed", flush=True)
        elif command[0] == "burst":
            rounds = int(command[1])
            kinds = {"header": 0, "limits": 0, "parts": 0}
            for _ in range(rounds):
                for parts, kind in cases:
                    socket.send_multipart(parts)
                    kinds[kind] += 1
            print(f"sent {rounds * len(cases)} header={kinds['header']} limits={kinds['limits']} parts={kinds['parts']}",
                  flush=True)
        elif command[0] == "quit":
            break
    socket.close()
    context.term()


if __name__ == "__main__":
    main()
