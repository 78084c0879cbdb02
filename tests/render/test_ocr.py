# SPDX-License-Identifier: GPL-3.0-or-later
'''Font 0 text at readable sizes is read back by tesseract to its field data,
and lies where ^FO put it.'''

import shutil
import unittest

import harness

# text, orientation, height, width, dpi
CASES = [
    ('FROM: Brevalt Test Warehouse', 'N', 28, 28, 203),
    ('12 Dock Road, Leeds LS1 4AP', 'N', 24, 24, 203),
    ('TO: Ada Lovelace', 'N', 40, 40, 203),
    ('Invoice 4471 due 2025-03-30', 'N', 30, 30, 203),
    ('Wide letters', 'N', 30, 60, 203),
    ('Narrow letters', 'N', 40, 24, 203),
    ('ROTATED', 'R', 30, 30, 203),
    ('INVERTED', 'I', 30, 30, 203),
    ('BOTTOM UP', 'B', 30, 30, 203),
    ('Preis: 3,49 €', 'N', 39, 39, 300),  # UTF-8 through ^CI28
    ('Asset 000417', 'N', 52, 52, 600),
]

X, Y = 40, 50


@unittest.skipUnless(shutil.which('tesseract'), 'tesseract is not installed')
class FontZeroReadsBack(unittest.TestCase):
    def test_text_fields(self):
        for text, orientation, height, width, dpi in CASES:
            with self.subTest(text=text, orientation=orientation, dpi=dpi):
                zpl = (f'^XA^CI28^PW{dpi * 4}^LL{dpi * 3}'
                       f'^FO{X},{Y}^A0{orientation},{height},{width}^FD{text}^FS^XZ')
                images, _ = harness.render(zpl, dpi)
                self.assertEqual(len(images), 1)
                box = harness.ink_box(images[0])
                self.assertIsNotNone(box)
                # The turned field's top-left corner is the field origin: ink
                # starts within its side bearing and the space above capitals.
                self.assertTrue(X <= box[0] <= X + height // 4, box)
                self.assertTrue(Y <= box[1] <= Y + height // 4, box)
                self.assertEqual(harness.read_text(images[0], box, orientation), text)


    def test_justification_and_fonts_the_printer_falls_back_from(self):
        # field, text read back, where the ink must end (right) or start (left)
        cases = [
            ('^FO560,50,1^A0N,36,36^FDShip to dock 4^FS', 'Ship to dock 4', ('right', 560)),
            ('^FT560,90,1^A0N,36,36^FDLot 2291-B^FS', 'Lot 2291-B', ('right', 560)),
            ('^FO40,50^A1N,36,36^FDFallback font 12^FS', 'Fallback font 12', ('left', 40)),
            ('^CW9,E:ARIAL.TTF^FO40,50^A9N,36,36^FDAliased font^FS', 'Aliased font', ('left', 40)),
            ('^FO40,50^ABN,33,21^FDlower case 7^FS', 'LOWER CASE 7', ('left', 40)),
        ]
        for field, text, (side, x) in cases:
            with self.subTest(field):
                images, listed = harness.render(f'^XA^PW600^LL200{field}^XZ')
                box = harness.ink_box(images[0])
                self.assertIsNotNone(box)
                if side == 'right':
                    self.assertTrue(x - 6 <= box[2] <= x, box)
                else:
                    self.assertTrue(x <= box[0] <= x + 6, box)
                self.assertEqual(harness.read_text(images[0], box), text)
                if '^A1' in field:
                    self.assertIn('^A1 (approximated)', listed)


if __name__ == '__main__':
    unittest.main()
