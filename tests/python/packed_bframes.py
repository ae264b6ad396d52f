"""AVIs of MPEG-4 Part 2 with packed B-frames, as DivX 5 wrote them: each
reference picture and the B-picture that follows it in decode order in one
packet, then a placeholder packet (a not-coded picture at the B-picture's
time), and "DivX503b1393p" in the user data (the "p" says packed). ffmpeg
writes no such file; its `mpeg4_unpack_bframes` filter undoes exactly this.
The AVI is written here whole: ffmpeg's muxer would split the packets.
DivX and Xvid also write a lone not-coded picture for each frame the
encoder skipped to keep the rate constant, which decoders show nothing for."""
import struct
import subprocess

VOP = b"\0\0\1\xb6"
PACKED_MARK = b"\0\0\1\xb2DivX503b1393p"


def pictures(stream):
    """An MPEG-4 Part 2 elementary stream cut into its pictures, each with
    the headers before it, in decode order."""
    cuts, vop_seen = [0], False
    at = stream.find(b"\0\0\1")
    while 0 <= at < len(stream) - 3:
        if vop_seen:
            cuts.append(at)
            vop_seen = False
        vop_seen = stream[at + 3] == VOP[3]
        at = stream.find(b"\0\0\1", at + 3)
    cuts.append(len(stream))
    return [stream[a:b] for a, b in zip(cuts, cuts[1:]) if b > a]


def kind(picture):
    return "IPBS"[picture[picture.find(VOP) + 4] >> 6]


def not_coded(b_picture, increment_bits):
    """The placeholder: the B-picture's header (type P, its time), not coded."""
    at_vop = b_picture.find(VOP) + 4
    bits = "".join(format(byte, "08b") for byte in b_picture[at_vop:at_vop + 8])
    seconds_end = bits.index("0", 2)  # modulo_time_base: a 1 for each second, then 0
    header = "01" + bits[2:seconds_end + 1 + 1 + increment_bits + 1] + "0"
    header += "0" + "1" * (-(len(header) + 1) % 8)  # stuffing to the byte
    return VOP + int(header, 2).to_bytes(len(header) // 8, "big")


def not_coded_after(reference, increment_bits):
    """A lone not-coded P-picture for a frame skipped after `reference` (an
    I- or P-picture), at its time: in the same second, the same increment."""
    at_vop = reference.find(VOP) + 4
    bits = "".join(format(byte, "08b") for byte in reference[at_vop:at_vop + 8])
    seconds_end = bits.index("0", 2)
    increment = bits[seconds_end + 2:seconds_end + 2 + increment_bits]
    header = "01" + "0" + "1" + increment + "1" + "0"
    header += "0" + "1" * (-(len(header) + 1) % 8)
    return VOP + int(header, 2).to_bytes(len(header) // 8, "big")


def with_skipped_frames(packets, increment_bits, every):
    """`packets` with a not-coded picture after every `every`-th reference
    picture (after the placeholder of a packed one)."""
    out, references, n = [], 0, 0
    while n < len(packets):
        data = packets[n][0]
        out.append(packets[n])
        n += 1
        if kind(data) == "B":
            continue
        if data.count(VOP) == 2 and n < len(packets):  # packed: its placeholder first
            out.append(packets[n])
            n += 1
        references += 1
        if references % every == 0:
            out.append((not_coded_after(data, increment_bits), False))
    return out


def packed(stream, increment_bits):
    """The packets of a DivX-packed stream: (bytes, key frame)."""
    packets = []
    for picture in pictures(stream):
        if kind(picture) == "B":
            packets[-1] = (packets[-1][0] + picture, packets[-1][1])
            packets.append((not_coded(picture, increment_bits), False))
            continue
        if kind(picture) == "I":
            at_vop = picture.find(VOP)
            picture = picture[:at_vop] + PACKED_MARK + picture[at_vop:]
        packets.append((picture, kind(picture) == "I"))
    return packets


def avi(packets, width, height, rate):
    """An AVI 1.0 file of one DivX 5 video stream with an idx1 index."""
    def chunk(tag, body):
        return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    def listed(kind_, body):
        return chunk(b"LIST", kind_ + body)

    count, largest = len(packets), max(len(data) for data, key in packets)
    avih = struct.pack("<14I", 1000000 // rate, 0, 0, 0x10, count, 0, 1, largest, width, height, 0, 0, 0, 0)
    strh = b"vidsDX50" + struct.pack("<IHHIIIIIIII4h", 0, 0, 0, 0, 1, rate, 0, count, largest, 0xFFFFFFFF, 0,
                                     0, 0, width, height)
    strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, b"DX50", width * height * 3, 0, 0, 0, 0)
    movi, index, offset = b"", b"", 4
    for data, key in packets:
        index += b"00dc" + struct.pack("<III", 0x10 if key else 0, offset, len(data))
        piece = chunk(b"00dc", data)
        movi += piece
        offset += len(piece)
    headers = listed(b"hdrl", chunk(b"avih", avih) + listed(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    return chunk(b"RIFF", b"AVI " + headers + listed(b"movi", movi) + chunk(b"idx1", index))


def write_packed_avi(source, path, width, height, rate, skipping=0):
    """`source` (MPEG-4 Part 2, which ffmpeg wrote at `rate` frames a second)
    as a DivX-packed AVI at `path` (packing its B-frames, if any), with a
    not-coded picture after every `skipping`-th reference picture if set."""
    stream = subprocess.run(["ffmpeg", "-v", "error", "-i", str(source), "-c", "copy", "-f", "m4v", "-"],
                            check=True, capture_output=True).stdout
    increment_bits = max(1, (rate - 1).bit_length())
    packets = packed(stream, increment_bits)
    if skipping:
        packets = with_skipped_frames(packets, increment_bits, skipping)
    with open(str(path), "wb") as out:
        out.write(avi(packets, width, height, rate))
