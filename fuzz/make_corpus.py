#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are the cases the tests use as fixtures: the parser's byte streams
(replies taken and dropped, text lines with CR, held-back tails, incomplete
false starts), firmware images valid and broken at each check, and settings
files as the tool writes them plus the odd ones a user may hand it. The
files are committed; run this again only to change them.
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))


def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(start, code, payload=b""):
    head = bytes([start, len(payload) + 1])
    head += bytes([crc8(head)])
    body = bytes([code]) + payload
    return head + body + bytes([crc8(body)])


def reply(code, payload=b""):
    return frame(0xCB, code, payload)


def parser_input(chunks, expected=None, final=False, line_limit=0):
    """Flags byte, expected code, then length-prefixed chunks."""
    flags = (1 if expected is not None else 0) | (2 if final else 0) | (line_limit << 4)
    out = bytes([flags, expected or 0])
    for c in chunks:
        assert len(c) <= 255
        out += bytes([len(c)]) + c
    return out


def image(blocks=1, type_a=85, type_b=77, seed=1):
    body = bytes((i * 7 + seed) & 0xFF for i in range(blocks * 64))
    header = bytearray(b"PHI" + bytes([type_a, type_b, 1, 7, 0]) + b"\0\0" + b"\0" * 4 + b"\0\0"
                       + b"DESCRIPT")
    covered = len(body) % 65536 or 65536
    header[8:10] = crc16(body[:covered]).to_bytes(2, "little")
    header[14:16] = crc16(header[:14]).to_bytes(2, "little")
    return bytes(header) + body


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def parser_seeds():
    ok = reply(0x31)
    error19 = reply(0x32, b"\x13")
    false_start = bytes([0xCB, 0x40, crc8(b"\xCB\x40")])
    seeds = {
        "reply_taken": parser_input([ok], 0x31),
        "reply_dropped_no_request": parser_input([ok]),
        "error_reply_any_code": parser_input([error19], 0x35),
        "other_code_dropped": parser_input([reply(0x33) + ok], 0x31),
        "line_with_cr_then_reply": parser_input([b"boot\r\n" + ok], 0x31),
        "split_across_chunks": parser_input([b"bo", b"ot\r\nrea", b"dy" + ok[:2], ok[2:]], 0x31),
        "short_line": parser_input([b"hello\n"]),
        "tail_held_back": parser_input([b"ab" + ok[:3]], 0x31),
        "nul_and_bad_header": parser_input([b"a\0b\xCB\0\0\n"]),
        "second_reply_waits": parser_input([ok + error19], 0x31),
        "false_start": parser_input([b"x" + false_start + b"yz" + ok], 0x31),
        "false_start_final": parser_input([b"x" + false_start + b"yz" + ok], 0x31, final=True),
        "long_reply": parser_input([reply(0x31, bytes(range(64)))], 0x31),
        "error_without_code": parser_input([reply(0x32)], 0x31),
        "device_chatter": parser_input(
            [b"ZARN boot 2.4\r\n", b"flash: erase", b" done\r\n" + ok[:4], ok[4:] + b"\r\nwrite 0x00",
             b"0040\n" + reply(0x31) + b"crc ok\r\n", b"\xCB"], 0x31),
        # Lines longer than the limit (7 bytes here), with line feeds right
        # behind a piece, and one without any line feed at all.
        "long_line": parser_input([b"abcdefg\nhijklmnopq", b"rstu\n\n" + ok + b"0123456789abcdef", b"ghij"],
                                  0x31, line_limit=7),
        "long_line_final": parser_input([b"x" * 20, b"\n" + b"y" * 14, ok], 0x31, final=True, line_limit=7),
        "noise": parser_input([bytes((i * 37 + 11) & 0xFF for i in range(200)).replace(b"\n", b"\x0b")]),
    }
    for name, data in seeds.items():
        write("parser", name, data)


def image_seeds():
    good = image()
    lower = b"phi" + good[3:]
    header = bytearray(good)
    header[5] ^= 1
    body = bytearray(good)
    body[40] ^= 0x10
    seeds = {
        "smallest_88": good,
        "four_blocks": image(4, 35, 83, seed=3),
        "unknown_type": image(2, 1, 2),
        "size_24": b"P" * 24,
        "size_100": b"P" * 100,
        "size_87": b"P" * 87,
        "lower_case_signature": lower,
        "header_changed": bytes(header),
        "body_flipped": bytes(body),
    }
    for name, data in seeds.items():
        write("image", name, data)


def settings_seeds():
    written = ("[ComPort]\r\nPort=/dev/ttyUSB0\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\n"
               "Parity=None\r\nFlowControl=None\r\n\r\n[Firmware]\r\nFirmware=/home/user/fw/RTK3817.bin\r\n")
    seeds = {
        "as_written": written.encode("ascii"),
        "custom_rate": b"[ComPort]\r\nPort=COM3\r\nBaudRate=Custom\r\nCustomBaudRate=250000\r\n"
                       b"StopBits=1.5\r\nDataBits=7\r\nParity=even\r\nFlowControl=Hardware\r\n",
        "rate_110_software": b"[comport]\nport=ttyS0\nbaudrate=110\nflowcontrol=SOFTWARE\nstopbits=2\n",
        "cp1251_path": "[Firmware]\r\nFirmware=C:\\Прошивки\\новая.bin\r\n".encode("cp1251"),
        "utf8_bom": b"\xEF\xBB\xBF" + "[Firmware]\nFirmware=/tmp/\u65b0\u3057\u3044.bin\n".encode("utf-8"),
        "comments_duplicates": b"; saved by hand\r\n# another comment\r\n[ComPort]\r\nPort=a\r\nPort=b\r\n"
                               b"[ComPort]\r\nBaudRate=9600\r\n[Firmware]\r\n Firmware = spaced \r\n",
        "bad_values": b"[ComPort]\rBaudRate=fast\rStopBits=3\rDataBits=9\rParity=?\rFlowControl=\r"
                      b"[Firmware\rFirmware\r=x\r",
        "empty": b"",
        # A character outside the BMP (a UTF-16 surrogate pair) across the
        # 64-unit cut the harness makes for its written value.
        "pair_at_cut": b"\xEF\xBB\xBF" + b"a" * 63 + "\U0001F600\r\n".encode("utf-8"),
    }
    for name, data in seeds.items():
        write("settings", name, data)


if __name__ == "__main__":
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)
    parser_seeds()
    image_seeds()
    settings_seeds()
