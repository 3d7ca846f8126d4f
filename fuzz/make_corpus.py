#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/: a handful of
real-looking inputs per target, in the byte layout each target reads.
Run from anywhere; it rewrites the seeds it owns and leaves other files."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

X_MASK, Y_MASK = 0x2B71, 0x5E17
WHOLE_READS = b"\xff"  # the datafile targets' first byte: read the file whole
ONE_BYTE_PIECES = b"\x00"


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def hw_txt(r_mode="22", beep="1.000000", vendor="0", product="0"):
    return ("R_Start 200\nH 1239\nR_Mode %s\nBuffThr 88\nR 0\nbwuse 0\nmaxW 16\nPreSet 0\nV 0\nSide 0\n"
            "CalAlg 0\ndL 0\ndR 0\ndT 0\ndB 0\nmaxOn 0\nBeepOn %s\nDotOn 1\nspX 0.0\nspY 0.0\nmoveThr 3\n"
            "HwEntry22 0\nVInfo 0\nBar 1\nHoldRightClickMode 0\nSignKMode 0\nspare1 0\nspare2 0\nspare3 0\n"
            "vendorID %s\nproductID %s\n" % (r_mode, beep, vendor, product)).encode()


def calibration_block(rows, side_space, ratio, count):
    block = bytearray(b"o" * 256)
    block[0], block[1], block[2] = rows, side_space, ratio
    for k in range(count):
        struct.pack_into("<H", block, 3 + 2 * k, int((120 + 17.5 * k) * 65))
        struct.pack_into("<H", block, 3 + 2 * count + 2 * k, int((90 + 12.25 * k) * 65))
    block[255] = sum(block[:255]) & 0xFF
    return bytes(block)


def sample_words(u, v):
    x = int(u * 32) ^ X_MASK
    y = int(v * 16) ^ Y_MASK
    return bytes([x >> 8, x & 0xFF, y >> 8, y & 0xFF])


def usb_report(payload):
    report = bytearray(9)
    report[1:1 + len(payload)] = payload
    report[7] = len(payload)
    return bytes(report)


# Exact decimal forms of 2^-150 (half the smallest subnormal) and 3 * 2^-150.
TIE_BELOW_SUBNORMAL = (b"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
                       b"094181060791015625")
TIE_BETWEEN_SUBNORMALS = (b"2.1019476964872256063855943749348741969203929128147736576356024258346866240287909022"
                          b"29957282543182373046875")


class Provider:
    """Builds an input the way FuzzedDataProvider takes it apart: byte runs
    from the front, integers from the end, each from as many bytes as its
    range needs, the first of them the most significant."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order they are consumed

    def bytes(self, data):
        self.front += data
        return self

    def integer(self, value, low=0, high=255):
        span, count = high - low, 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        self.back += (value - low).to_bytes(count, "big")
        return self

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def serial_line(reads):
    """com_read_loop: each read is a selector (0 time-out, 1 failed call,
    n > 1 up to n - 1 bytes, 0xF8.. the tray) and the bytes it hands out."""
    line = Provider()
    for selector, data in reads:
        line.integer(selector).bytes(data)
    return line.data()


def usb_steps(steps):
    """usb_driver_reports: (0, report), (1, ms), (2, request), (3, (nx, ny, space)), (4,)."""
    steps_in = Provider()
    for step in steps:
        steps_in.integer(step[0], 0, 4)
        if step[0] == 0:
            steps_in.bytes(step[1])
        elif step[0] == 1:
            steps_in.integer(step[1], 1, 1000)
        elif step[0] == 2:
            steps_in.integer(step[1], -2, 6)
        elif step[0] == 3:
            steps_in.integer(step[1][0], 0, 9).integer(step[1][1], 0, 9).integer(step[1][2])
    return steps_in.data()


def outline_tables(sbd_r, lower, upper, any_value=False):
    """outline_upload: SBD_R, then 320 lower and 320 upper band values."""
    tables = Provider()
    if -1 <= sbd_r <= 8:
        tables.integer(1, 0, 255).integer(sbd_r, -1, 8)
    else:
        tables.integer(0, 0, 255).integer(sbd_r, -2**31, 2**31 - 1)
    tables.integer(1 if any_value else 0)
    for value in list(lower) + list(upper):
        if any_value:
            tables.integer(value, -2**31, 2**31 - 1)
        else:
            tables.integer(value, -8, 1100)
    return tables.data()


def main():
    # Data files and the scanner.
    write("text_scanner", "labels_and_numbers", b"\x00\x1b" + b"R_Start 200\nR_Mode 0x22\nspX -1.5e2\n")
    write("text_scanner", "odd_numbers", b"\x07\x6c" + b"+  -0 99999999999 ffffffffff 1e40 .5 -.e3\n")
    write("text_scanner", "long_label", b"\xff\xff" + b"L" * 300 + b" 12\n")
    # Reals only (order 0xAA), at and just past the points where rounding to
    # a float turns: ties between two floats, the largest float, the
    # smallest subnormals; and the forms strtof takes but the scanner does not.
    write("text_scanner", "rounding_ties", b"\xff\xaa" + b" ".join([
        b"16777217", b"16777219", b"1.000000059604644775390625", b"1.0000000596046447753906250000000001",
        b"340282356779733661637539395458142568447.9", b"340282356779733661637539395458142568448",
        TIE_BELOW_SUBNORMAL + b"e-46", TIE_BELOW_SUBNORMAL + b"1e-46",
        TIE_BETWEEN_SUBNORMALS + b"e-45", TIE_BETWEEN_SUBNORMALS + b"0000000000001e-45",
        b"0x1p3", b"-0x10", b"inf", b"-nan", b"1e99999", b"-1e-99999", b"." + b"0" * 300 + b"1e301"]) + b"\n")
    write("text_scanner", "hex_and_decimal_edges", b"\x05\x44" + b"-1 +ff 0xg 0x 2147483648 -2147483649 "
          b"ffffffff1 00000000000000000000000000000007 99999999999999999999999 -00 +0x7f\n")
    write("hw_txt", "shipped", WHOLE_READS + hw_txt())
    write("hw_txt", "beeps_off_extra_board", ONE_BYTE_PIECES + hw_txt(beep="0.0", vendor="2246", product="5"))
    write("hw_txt", "prefixed_mode", WHOLE_READS + hw_txt(r_mode="0x22"))
    write("hw_txt", "cut_short", WHOLE_READS + hw_txt()[:120])
    write("config_txt", "twelve_points", WHOLE_READS + b"3 5 1.34 1\n")
    write("config_txt", "nine_points_serial", b"\x01" + b"3 5 1.0 0\n")
    write("config_txt", "huge_margin", WHOLE_READS + b"3 1073741824 1.34 1\n")
    write("config_txt", "seven_by_seven", b"\x10" + b"7 4 1.0 1")
    write("refn_txt", "margin_five", WHOLE_READS + b"4 5 3\n")
    write("refn_txt", "margin_eight", b"\x01" + b"3 8 3")
    write("refn_txt", "not_a_number", WHOLE_READS + b"4 x5 3\n")
    write("tab_def_dat", "type_41_grid", WHOLE_READS + b"342 600 3 1\n")
    write("tab_def_dat", "fine_grid", b"\x01" + b"800 800 1 1\n")
    write("tab_def_dat", "out_of_range", WHOLE_READS + b"0 900 -3 5000\n")
    write("cam_dat", "defaults", WHOLE_READS + b"35 00 18 09 00 d0 09 00 d0\n")
    write("cam_dat", "prefixed", b"\x02" + b"0x35 0x0 0x18 0x9 0x0 0xF8 0x9 0x0 0xF8\n")
    write("cam_dat", "short", WHOLE_READS + b"35 00 18 09\n")

    # USB reports: first byte picks the mode (odd: tracking), then steps
    # (0: a 9-byte report, 1: CommandRequest, 2: send tick, 3: take reply, 4: mode).
    header = usb_report(b"\xfe" + sample_words(400, 300) + b"\x00")
    light_end = usb_report(b"\x00\x00\x00\x40\x00")
    no_light = usb_report(b"\xff")
    write("usb_reports", "pen_stroke", b"\x01" + b"".join(b"\x00" + r for r in (header, light_end) * 3) +
          b"\x00" + no_light)
    write("usb_reports", "type_reply", b"\x00" + b"\x00" + usb_report(b"\x02\x10\xfd\xef") + b"\x03\x04")
    write("usb_reports", "request_on_no_light", b"\x01" + b"\x01\x03" + b"\x00" + no_light + b"\x02")
    write("usb_reports", "calibration_block", b"\x00" + b"".join(
        b"\x00" + usb_report(calibration_block(3, 5, 13, 12)[i:i + 6]) for i in range(0, 256, 6)))
    # The calibration stream: records and markers as the board streams them.
    record = b"\xfe" + sample_words(400, 300) + b"\x00" * 4 + b"\x40\x00"
    write("usb_calibration_stream", "three_samples", record * 3 + b"\xff")
    write("usb_calibration_stream", "dark_then_light", b"\xff" * 5 + record * 4)
    write("usb_calibration_stream", "noise_between", b"\x11\x22" + record + b"\x00\x01" + record)
    # Serial frames: steps (0: idle, 1: data frame, 2: board bytes, 3: CommandRequest, 4: calibrate).
    frame = sample_words(300, 200) + b"\x00" * 4 + b"\x40\x00"
    write("serial_frames", "pen_stroke", (b"\x01" + frame) * 4 + b"\x00")
    write("serial_frames", "command_request", b"\x03\x02" + b"\x00")
    write("serial_frames", "calibration", b"\x04" + struct.pack("<iii", 4, 3, 5) + b"\x02\x60" + b"\xff" * 96 +
          (b"\x01" + frame) * 6)
    # ZelvoCom's read loop: whole frames, frames cut into reads, noise,
    # time-outs, the tray's requests, and a line that falls silent.
    idle, data = (2, b"\xff"), (2, b"\xfe")
    def body(u, v, light=0x40):
        return sample_words(u, v) + b"\x00" * 4 + bytes([light, 0])
    write("com_read_loop", "pen_stroke", serial_line(
        [idle] * 3 + [r for i in range(8) for r in (data, (11, body(300 + 4 * i, 200 + 2 * i)))] + [idle] * 3))
    write("com_read_loop", "cut_frames_and_noise", serial_line(
        [(2, b"\x42"), data, (4, body(300, 200)[:3])] + [(2, body(300, 200)[k:k + 1]) for k in range(3, 10)] +
        [(0, b""), (1, b""), data, (0, b""), (11, body(301, 201, 0))] + [idle, (2, b"\x00"), idle]))
    write("com_read_loop", "command_requests", serial_line(
        [(0xFA, b""), idle, (0xFD, b""), data, (11, body(300, 200)), idle, (0xFE, b""), idle, (0xF8, b""), idle]))
    # A calibration request, the frame that starts the run, the board's
    # answers to the preparation (hold, default outline, light test), then
    # for every target the pen away and four frames on it.
    quiet = (0, b"")
    preparation = ([quiet] * 4 + [(4, b"\xbb" * 3), (5, b"\x11" * 4), quiet, (2, b"\xff"), (21, b"\xff" * 20)] +
                   [quiet] * 3 + [(2, b"\xff")])
    targets = [r for t in range(12) for r in [idle] + [data, (11, body(120 + 220 * (t % 4), 90 + 300 * (t // 4)))] * 4]
    write("com_read_loop", "calibration", serial_line([(0xFF, b""), idle, idle] + preparation + targets))
    write("com_read_loop", "silent_line", serial_line([idle] * 2 + [(0, b"")] * 60))
    # ZelvoHID's started driver: reports in tracking mode, waits, requests.
    pen = [(0, header), (0, light_end), (1, 10)] * 4
    write("usb_driver_reports", "pen_stroke", usb_steps(pen + [(0, no_light), (1, 200)] + pen))
    write("usb_driver_reports", "command_requests", usb_steps(
        [(2, 3), (0, no_light), (2, 1), (0, header), (0, light_end), (2, 6), (0, no_light), (1, 30)]))
    write("usb_driver_reports", "calibration", usb_steps(
        [(3, (4, 3, 5)), (0, no_light), (1, 999)] + [(0, no_light), (1, 77)] * 10 +
        [(0, header), (0, light_end), (1, 10)] * 40 + [(4,)]))
    write("usb_driver_reports", "odd_counts", usb_steps(
        [(0, bytes([0, 0xfe, 1, 2, 3, 4, 5, 6, 200])), (0, bytes([0, 0xff] + [0] * 5 + [0, 0])),
         (0, bytes([0] * 7 + [1, 0])), (0, bytes(range(9)))]))
    # Outline tables as the build leaves them, at the limits, and anything.
    write("outline_upload", "board_type_02", outline_tables(
        3, [10 + (b % 40) for b in range(320)], [900 - (b % 97) for b in range(320)]))
    write("outline_upload", "all_zero_sbd_4", outline_tables(4, [0] * 320, [0] * 320))
    write("outline_upload", "no_divisor", outline_tables(0, [255 + b for b in range(320)], [b - 8 for b in range(320)]))
    write("outline_upload", "any_values", outline_tables(
        -7, [(-1) ** b * (2**31 - 1 - b) for b in range(320)], [-2**31 + b * 7919 for b in range(320)], True))
    # Calibration blocks as boards keep them.
    write("calibration_block", "four_by_three", calibration_block(3, 5, 13, 12))
    write("calibration_block", "five_by_three", calibration_block(3, 5, 16, 15))
    write("calibration_block", "seven_by_seven", calibration_block(7, 5, 10, 49))
    write("calibration_block", "blank_board", b"\xff" * 256)
    # Type replies (complement and sum form) with identification blocks.
    identification = bytes([1]) + b"\x00" * 63
    write("board_replies", "type_02", b"\x02\x10\xfd\xef" + identification)
    write("board_replies", "type_41", b"\x41\x01\xbe\xfe" + identification)
    write("board_replies", "sum_form", bytes([0x51, 0x02, 0x03, 0x56]) + identification)
    # Table build: the FuzzedDataProvider layout (integers from the end).
    write("table_build", "plain", bytes(range(40)) * 6)
    write("table_build", "zeros", b"\x00" * 200)
    # Device lists.
    write("device_ids", "usb_receiver", b"USB\\VID_2246&PID_0001\\7&2C1F0A&0&1\nUSB\\ROOT_HUB20\\4&1A2B3C&0")
    write("device_ids", "serial_bridge", b"USB\\VID_10C4&PID_EA60\\0001\nHID\\VID_046D&PID_C52B\\8&1")
    write("device_ids", "no_device_set", b"!")
    write("device_ids", "nul_inside", b"USB\\VID_10C4&PID_0001\x00\\x\nUSB\\VID_04B8&PID_0316\\5")

    # loopback_wire: the port variable's text up to a backslash and one more
    # byte (FuzzedDataProvider's string end), then the
    # stream; the piece sizes come from the input's end.
    write("loopback_wire", "listing", b"47810\\;" + b"USB USB\\VID_2246&PID_0001\\7&1\nHID \\\\?\\hid#1 2246 0001 0100\nEND\n" + b"\x40\x00")
    write("loopback_wire", "requests", b"\\;" + b"LIST\r\nWATCH\nOPEN \\\\?\\hid#vid_2246\nARRIVAL\nREMOVAL\nOK\nNO\n")
    write("loopback_wire", "overlong_line", b"\\;" + b"OPEN " + b"p" * 1500 + b"\nEND\n" + b"\xff\x07")
    # calibration_screen: steps (the step from the input's end, values as raw integers).
    write("calibration_screen", "prompt_then_targets", bytes([1]) + struct.pack("<Q", 1) + bytes([4, 3]) * 4)
    write("calibration_screen", "many_targets", b"\x11\x22\x33\x44" * 120)
    write("calibration_screen", "codes", bytes(range(10)) * 8)


if __name__ == "__main__":
    main()
