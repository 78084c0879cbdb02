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


if __name__ == '__main__':
    unittest.main()
