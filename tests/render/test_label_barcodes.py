# SPDX-License-Identifier: GPL-3.0-or-later
'''Barcodes on whole labels, rendered by the command-line tool and read back by
an independent decoder (zxing-cpp): each field must decode to exactly its data
and its marks must lie where ^FO or ^FT put them, turned as the command says.'''

import unittest

import numpy
import zxingcpp
from PIL import ImageOps

from harness import ink_box, render

PLAIN_TEXT = {'text_mode': zxingcpp.TextMode.Plain} if hasattr(zxingcpp, 'TextMode') else {}

# name, field (no interpretation line, so that the ink is the symbol), decoded
# text, the ink's expected (left, top) or, with ^FT, (left, bottom); None where
# the decoder gives no trustworthy position
CASES = [
    ('code128', '^FO100,80^BY2^BCN,60,N^FDAB>;1234^FS', 'AB1234', (100, 80)),
    ('code128 turned', '^FO300,80^BY2^BCR,60,N^FDTURN 90^FS', 'TURN 90', (300, 80)),
    ('code128 upside down', '^FO100,300^BY2^BCI,60,N^FDUPSIDE^FS', 'UPSIDE', (100, 300)),
    ('code128 at its baseline', '^FT120,400^BY2^BCN,60,N^FDFT 7^FS', 'FT 7', (120, 400)),
    ('code39', '^FO60,100^BY2,2.5^B3N,N,60,N^FDLABEL-39^FS', 'LABEL-39', (60, 100)),
    ('ean13', '^FO80,100^BY2^BEN,60,N^FD590123412345^FS', '5901234123457', (80, 100)),
    ('upca', '^FO80,100^BY2^BUN,60,N^FD03600029145^FS', '036000291452', (80, 100)),
    ('interleaved 2 of 5', '^FO80,100^BY2,3^B2N,60,N^FD1234567890^FS', '1234567890', (80, 100)),
    ('interleaved 2 of 5 past invocation codes', '^FO80,100^BY2,3^B2N,60,N^FD>;12345>:67890^FS',
     '1234567890', (80, 100)),
    ('qr', '^FO100,100^BQN,2,4^FDQA,https://example.com/42^FS', 'https://example.com/42',
     (100, 100)),
    ('data matrix', '^FO100,100^BXN,5,200^FDDM 12345^FS', 'DM 12345', (100, 100)),
    ('pdf417', '^FO60,100^BY2^B7N,6,3^FDPDF417 label^FS', 'PDF417 label', (60, 100)),
    ('maxicode', '^FO100,100^BD4^FDStandard mode four^FS', 'Standard mode four', None),
    ('aztec', '^FO100,100^BON,6^FDAztec label 42^FS', 'Aztec label 42', (100, 100)),
    ('aztec turned, error correction asked', '^FO100,100^BOR,6,N,40^FDTurned 90^FS', 'Turned 90',
     (100, 100)),
    ('codabar', '^FO60,100^BY2,3^BKN,N,60,N,N,B,D^FD1234-5678^FS', ('1234-5678', 'B1234-5678D'),
     (60, 100)),
    ('code93', '^FO60,100^BY2^BAN,60,N^FDCODE 93 x/1^FS', 'CODE 93 x/1', (60, 100)),
    ('ean8', '^FO80,100^BY2^B8N,60,N^FD1234567^FS', '12345670', (80, 100)),
    ('upc-e', '^FO80,100^BY2^B9N,60,N^FD1234500007^FS', ('01234572', '012345000072'), (80, 100)),
    # "LOGMARS 7" sums to 193, 21 modulo 43: L.
    ('logmars', '^FO60,100^BY2,2.5^BLN,60^FDlogmars 7^FS', 'LOGMARS 7L', (60, 100)),
    ('gs1 databar', '^FO80,100^BRN,1,2,1,50^FD0950110153000^FS',
     ('09501101530003', '0109501101530003'), (80, 100)),
    ('gs1 databar expanded', '^FO40,100^BRN,6,2,1,50^FD(01)95012345678903(3103)000123^FS',
     ('(01)95012345678903(3103)000123', '01950123456789033103000123'), (40, 100)),
]


def decode(image, box=None):
    '''What the decoder reads in `box` of `image` and a quiet zone around it:
    this decoder misses a small Data Matrix on a large white page.'''
    if box:
        margin = 40
        image = image.crop((max(box[0] - margin, 0), max(box[1] - margin, 0),
                            min(box[2] + margin, image.width), min(box[3] + margin, image.height)))
    return zxingcpp.read_barcode(numpy.asarray(image), **PLAIN_TEXT)


class BarcodesOnLabels(unittest.TestCase):
    def test_each_field_decodes_where_it_was_put(self):
        for name, field, text, where in CASES:
            with self.subTest(name):
                images, listed = render(f'^XA^PW600^LL600{field}^XZ')
                self.assertEqual(listed.strip(), '')
                box = ink_box(images[0])
                result = decode(images[0], box)
                self.assertIsNotNone(result, 'nothing decoded')
                # A tuple: the forms of the same data that decoder versions give
                # (zxing-cpp 2 keeps Codabar's start and stop characters, and
                # gives GS1 DataBar's data with its application identifiers and
                # without parentheses).
                self.assertIn(result.text, text if isinstance(text, tuple) else (text,))
                if where is None:
                    continue
                left, top, _, bottom = box
                at_baseline = field.startswith('^FT')
                self.assertLessEqual(abs(left - where[0]), 2, (left, top, bottom))
                self.assertLessEqual(abs((bottom if at_baseline else top) - where[1]), 2,
                                     (left, top, bottom))

    def test_data_matrix_escapes(self):
        # field, decoded text, decoder's symbology identifier ("]d2" is GS1)
        cases = [
            ('^BXN,5,200,,,,_^FD_110ABC12_10109501101530003^FS',
             '10ABC12\x1d0109501101530003', ']d2'),
            ('^BXN,5,200,,,,#^FD#10109501101530003#110LOT7^FS', '0109501101530003' '10LOT7', ']d2'),
            ('^BXN,5,200,,,,_^FDA_d066C_MD^FS', 'ABC\rD', ']d1'),
            ('^BXN,5,200^FDno_escape_here^FS', 'no_escape_here', ']d1'),
        ]
        for field, text, identifier in cases:
            with self.subTest(field):
                images, listed = render(f'^XA^PW400^LL400^FO100,100{field}^XZ')
                self.assertEqual(listed.strip(), '')
                result = decode(images[0], ink_box(images[0]))
                self.assertIsNotNone(result, 'nothing decoded')
                self.assertEqual(result.text, text)
                self.assertEqual(result.symbology_identifier, identifier)
        # An escape whose meaning we do not draw leaves the field out, listed.
        images, listed = render('^XA^PW400^LL400^FO100,100^BXN,5,200,,,,_^FD_2ABC^FS^XZ')
        self.assertIsNone(ink_box(images[0]))
        self.assertIn('^BX', listed)

    def test_reversed_field_inverts_the_bars(self):
        images, _ = render('^XA^PW600^LL600^FO50,50^GB400,200,200^FS'
                           '^FO80,90^FR^BY2^BCN,100,N^FDWHITE BARS^FS^XZ')
        result = decode(ImageOps.invert(images[0].crop((50, 50, 450, 250))))
        self.assertIsNotNone(result, 'nothing decoded')
        self.assertEqual(result.text, 'WHITE BARS')

    def test_interpretation_line_is_centred_under_the_bars(self):
        images, _ = render('^XA^PW600^LL600^FO100,100^BY2^BCN,60,Y,N^FDCENTRED^FS^XZ')
        bars = ink_box(images[0].crop((0, 100, 600, 160)))
        line = ink_box(images[0].crop((0, 162, 600, 220)))
        self.assertLessEqual(abs((bars[0] + bars[2]) / 2 - (line[0] + line[2]) / 2), 3,
                             (bars, line))


if __name__ == '__main__':
    unittest.main()
