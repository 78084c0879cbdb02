# SPDX-License-Identifier: GPL-3.0-or-later
"""Every symbology the label preview draws, read back by an independent
decoder (zxing-cpp): the symbol must decode to exactly the expected data and
start where the drawing's origin was put."""

import os
import pathlib
import subprocess
import tempfile
import unittest

import numpy
import zxingcpp

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VEXL_BUILD_DIR", "build"))
TOOL = (BUILD if BUILD.is_absolute() else ROOT / BUILD) / "tests" / "barcode-image"

GS = "\x1d"

# name, symbology, field data, options, decoded text, decoder's symbology identifier
CASES = [
    ("code128 subset B", "code128", "Hello World 42", [], "Hello World 42", "]C0"),
    ("code128 start C, then B, then A", "code128", ">;382436>6CODE128>752375152", [],
     "382436CODE12852375152", "]C0"),
    ("code128 subset A with a control", "code128", ">9ABC\tDEF", [], "ABC\tDEF", "]C0"),
    ("code128 shift to B", "code128", ">9AB>4cD", [], "ABcD", "]C0"),
    ("code128 reserved characters", "code128", "a>0b><c>=", [], "a>b^c~", "]C0"),
    ("code128 mod 10 check digit", "code128", ">;>80012345123451234512", ["check=1"],
     "00123451234512345120", "]C1"),
    ("code128 automatic", "code128", "Box 0012345678 of\x0112", ["mode=A"],
     "Box 0012345678 of\x0112", "]C0"),
    ("code128 automatic with FNC1", "code128", ">;>80204017773003486100008535>8910001>837252",
     ["mode=A"], "0204017773003486100008535" + GS + "910001" + GS + "37252", "]C1"),
    ("code128 UCC case", "code128", "0012345123451234512", ["mode=U"],
     "00123451234512345120", "]C1"),
    ("code128 UCC/EAN", "code128", "(01)0950110153000(10)ABC(37)25", ["mode=D"],
     "010950110153000310ABC" + GS + "3725", "]C1"),
    ("code39", "code39", "ABC-123 $/+%", ["ratio=2.5"], "ABC-123 $/+%", "]A0"),
    # Newer decoders check the mod 43 digit and say so in the identifier.
    ("code39 mod 43", "code39", "ABC", ["check=1"], "ABCX", ("]A0", "]A1")),
    ("ean13", "ean13", "590123412345", ["line=1"], "5901234123457", "]E0"),
    ("upca", "upca", "03600029145", ["line=1"], "036000291452", "]E0"),
    ("interleaved 2 of 5", "i2of5", "1234567890", ["ratio=3"], "1234567890", "]I0"),
    ("interleaved 2 of 5 odd", "i2of5", "12345", [], "012345", "]I0"),
    ("qr automatic", "qr", "QA,https://example.com/label?id=42", ["mag=3"],
     "https://example.com/label?id=42", "]Q1"),
    ("qr manual bytes", "qr", "HM,B0005hello", ["mag=4"], "hello", "]Q1"),
    ("data matrix", "datamatrix", "Hello DM 12345", ["mag=4"], "Hello DM 12345", "]d1"),
    ("data matrix sized", "datamatrix", "SN 42", ["mag=3", "rows=20", "columns=20"], "SN 42",
     "]d1"),
    ("pdf417", "pdf417", "PDF417 shipping label data", ["mag=6", "columns=4", "ecc=3"],
     "PDF417 shipping label data", "]L2"),
    ("maxicode mode 4", "maxicode", "Standard mode four", ["extra=4"], "Standard mode four",
     "]U0"),
    # modes 2 and 3: the decoder gives postal code, country and class first
    ("maxicode mode 2", "maxicode", "002840100450000[)>\x1e01\x1d961Z00004951\x1dUPSN\x1e\x04",
     [], "[)>\x1e01\x1d96100450000" + GS + "840" + GS + "002" + GS + "1Z00004951\x1dUPSN\x1e\x04",
     "]U1"),
    ("aztec", "aztec", "Aztec 123 abc", ["mag=6"], "Aztec 123 abc", "]z0"),
    # zxing-cpp 2 keeps Codabar's start and stop characters in the plain text.
    ("codabar", "codabar", "40156", ["ratio=3", f"extra={ord('A') | ord('B') << 8}"],
     ("40156", "A40156B"), "]F0"),
    ("code93", "code93", "Code 93", [], "Code 93", "]G0"),
    ("ean8", "ean8", "9638507", [], "96385074", "]E4"),
    # zxing-cpp may give UPC-E as its eight digits or as the UPC-A number.
    ("upc-e", "upce", "1230000045", [], ("01234531", "012300000451"), "]E0"),
    # LOGMARS: Code 39 with its mod 43 character ("T" for "ABC-12").
    ("logmars", "logmars", "abc-12", ["ratio=2.5"], "ABC-12T", ("]A0", "]A1")),
    ("maxicode mode 3", "maxicode", "001276ABC123Hello", ["extra=3", "dpi=300"],
     "ABC123" + GS + "276" + GS + "001" + GS + "Hello", "]U1"),
]


# The decoded data as it is, not a human-readable form: zxing-cpp 2 shows GS1
# data with parentheses and control characters as symbols unless asked.
PLAIN_TEXT = {"text_mode": zxingcpp.TextMode.Plain} if hasattr(zxingcpp, "TextMode") else {}


def load_pgm(path):
    raw = path.read_bytes()
    magic, size, depth, pixels = raw.split(b"\n", 3)
    width, height = map(int, size.split())
    return numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(height, width)


def draw(directory, symbology, data, options):
    image = pathlib.Path(directory) / "symbol.pgm"
    image.unlink(missing_ok=True)
    run = subprocess.run(
        [str(TOOL), symbology, data.encode("latin-1").hex(), str(image), *options],
        capture_output=True, text=True, timeout=30)
    info = {}
    for line in run.stdout.splitlines():
        key, _, value = line.partition(" ")
        info.setdefault(key, value)
    return run.returncode, info, image


class DecodeEachSymbology(unittest.TestCase):
    def test_decodes_to_the_data_at_the_origin(self):
        with tempfile.TemporaryDirectory() as directory:
            for name, symbology, data, options, text, identifier in CASES:
                with self.subTest(name):
                    status, info, image = draw(directory, symbology, data, options)
                    self.assertEqual(status, 0, info.get("error"))
                    result = zxingcpp.read_barcode(load_pgm(image), **PLAIN_TEXT)
                    self.assertIsNotNone(result, "nothing decoded")
                    # A tuple: the forms of the same data that decoder versions give.
                    self.assertIn(result.text, text if isinstance(text, tuple) else (text,))
                    self.assertIn(result.symbology_identifier,
                                  identifier if isinstance(identifier, tuple) else (identifier,))
                    if symbology == "maxicode":
                        continue  # the decoder reports no position for MaxiCode
                    margin = int(info["margin"])
                    width = int(info["size"].split()[0])
                    left = min(result.position.top_left.x, result.position.bottom_left.x)
                    right = max(result.position.top_right.x, result.position.bottom_right.x)
                    self.assertLessEqual(abs(left - margin), 2)
                    if symbology == "codabar":
                        continue  # the decoder ends Codabar half way into its last bar
                    self.assertLessEqual(abs(right - (margin + width)), 2)

    def test_undecodable_data_is_an_error_not_a_symbol(self):
        with tempfile.TemporaryDirectory() as directory:
            for symbology, data, options in [("ean13", "no digits", []),
                                             ("code128", ">;", []),
                                             ("qr", "QA," + "9" * 7500, [])]:
                with self.subTest(symbology):
                    status, info, image = draw(directory, symbology, data, options)
                    self.assertEqual(status, 1)
                    self.assertIn("error", info)
                    self.assertFalse(image.exists())


if __name__ == "__main__":
    unittest.main()
