#!/usr/bin/python3
"""An independent packer of the 1312-byte frame header, written from the published offset table with
Python's struct module. Used to check the C++ layout byte for byte.

    header_packer.py pack <fields.json> <out.bin>   pack the fields (missing ones keep their defaults)
    header_packer.py unpack <in.bin>                print the fields as JSON
"""
import json
import struct
import sys

SIZE = 1312
DBL_MIN = 2.2250738585072014e-308
INT64_MIN = -(2 ** 63)

# (offset, struct format, name, default)
FIELDS = [
    (16, "<I", "width", 0), (20, "<I", "height", 0), (24, "<I", "bytes_per_pixel", 0),
    (28, "<I", "reserved_28", 0), (32, "<I", "reserved_32", 0), (36, "<I", "flags", 0),
    (40, "<i", "pixel_format", 1), (44, "<i", "signal_format", 1), (48, "<i", "color_space", 1),
    (52, "<i", "signal_range", 0), (56, "<i", "signal_eotf", 0), (60, "<i", "primaries", 1),
    (64, "<i", "fps", 0), (72, "<d", "fps_value", 0.0), (80, "<d", "time", DBL_MIN),
    (88, "<Q", "send_time_us", 0), (96, "<Q", "pair_id", 0),
    (104, "<B", "tc_hours", 0), (105, "<B", "tc_minutes", 0), (106, "<B", "tc_seconds", 0), (107, "<B", "tc_frames", 0),
    (108, "<I", "reserved_108", 0),
    (112, "<Q", "audio_size", 0), (120, "<Q", "audio_frames", 0), (128, "<i", "audio_sample_rate", 0),
    (132, "<i", "audio_bits_per_sample", 0), (136, "<i", "audio_channels", 0),
    (144, "<q", "audio_reserved_32", INT64_MIN), (152, "<Q", "audio_reserved_40", 0),
    (160, "<q", "reserved_160", INT64_MIN),
    (1232, "<B", "metadata_count", 0), (1233, "<B", "reserved_1233", 0),
    (1288, "<I", "reserved_1288", 0), (1292, "<I", "reserved_1292", 0), (1296, "<B", "reserved_1296", 0),
    (1304, "<Q", "reserved_1304", 0),
]
METADATA_AT, METADATA_SIZE = 176, 264


def pack(values):
    buf = bytearray(SIZE)
    buf[0:16] = b"ImageHeader037\0\0"
    for offset, fmt, name, default in FIELDS:
        struct.pack_into(fmt, buf, offset, values.get(name, default))
    for i, block in enumerate(values.get("metadata", [])):
        at = METADATA_AT + i * METADATA_SIZE
        text = block["text"].encode()
        struct.pack_into("<BBHBxH", buf, at, block["a"], block["b"], block["c"], block["d"], len(text))
        buf[at + 8:at + 8 + len(text)] = text
    return bytes(buf)


def unpack(data):
    if len(data) != SIZE:
        raise SystemExit(f"header has {len(data)} bytes, not {SIZE}")
    out = {"magic": data[0:16].decode("latin-1")}
    for offset, fmt, name, _ in FIELDS:
        out[name] = struct.unpack_from(fmt, data, offset)[0]
    return out


def main():
    if sys.argv[1] == "pack":
        with open(sys.argv[2]) as f:
            values = json.load(f)
        with open(sys.argv[3], "wb") as f:
            f.write(pack(values))
    elif sys.argv[1] == "unpack":
        with open(sys.argv[2], "rb") as f:
            print(json.dumps(unpack(f.read())))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
