# SPDX-License-Identifier: GPL-3.0-or-later
'''The offset dialog's alignment label, rendered by the command-line tool and
read back by tesseract: each ruler number stands beside the mark of the
millimetre or dot it names, at 203 and 300 dpi, and the lines about the
printer read as written, its name with ZPL's command characters in it.'''

import shutil
import subprocess
import unittest

from PIL import ImageOps

from harness import cli_path, read_line, render

MM = 25.4


def alignment_zpl(dpi, width, length, name, x, y):
    tool = cli_path().parents[2] / 'tests' / 'alignment-label'
    done = subprocess.run([str(tool), str(dpi), str(width), str(length), name, str(x), str(y)],
                          capture_output=True, timeout=30, check=True)
    return done.stdout


def read(image, box):
    '''What tesseract reads in `box`, set on a white border of its own so
    that no neighbouring mark gets in.'''
    return read_line(ImageOps.expand(image.crop(box), border=16, fill=255))


@unittest.skipUnless(shutil.which('tesseract'), 'tesseract is not installed')
class AlignmentLabel(unittest.TestCase):
    def test_ruler_numbers_stand_beside_their_marks(self):
        # Numbers every 10 mm beside the millimetre ticks of the top edge
        # (from 1.8 mm down, 2.5 mm high), and every 100 dots beside the dot
        # ticks that start 6.5 mm down (numbers 9.1 mm down).
        for dpi, width, length in [(203, 812, 406), (300, 1248, 900)]:
            with self.subTest(dpi=dpi):
                d = dpi / MM
                images, listed = render(alignment_zpl(dpi, width, length, 'P', 0, 0), dpi=dpi)
                self.assertEqual(listed.strip(), '')
                image = images[0]
                self.assertEqual(image.size, (width, length))
                for mm in (10, 50, 90):
                    at = round(mm * d)
                    box = (at + 2, round(1.6 * d), round(at + 4.6 * d), round(4.6 * d))
                    self.assertEqual(read(image, box), str(mm), f'{mm} mm')
                last = (width - round(6 * d)) // 100 * 100
                for dots in (200, last):
                    box = (dots + 2, round(8.9 * d), round(dots + 6 * d), round(11.8 * d))
                    self.assertEqual(read(image, box), str(dots), f'{dots} dots')
                for mm in (10, (int(length / d) - 4) // 10 * 10):
                    at = round(mm * d)
                    box = (round(1.6 * d), at + 2, round(4.8 * d), round(at + 3.4 * d))
                    self.assertEqual(read(image, box), str(mm), f'{mm} mm down')

    def test_lines_about_the_printer(self):
        # tesseract reads a caret as an asterisk: the caret's escape is
        # checked where the label is made.
        name = 'Desk ~JA_2'
        images, listed = render(alignment_zpl(203, 812, 406, name, 5, -3))
        self.assertEqual(listed.strip(), '')
        d = 203 / MM
        left, top = round(16.5 * d), round(16.5 * d)
        line = round(3.5 * d)  # 2.5 mm letters, 1 mm between lines
        expected = [name, '203 dpi, 7.99 dots per mm', 'Width 812 dots, length 406 dots',
                    'Offset now: X +5, Y -3 dots']
        for i, text in enumerate(expected):
            with self.subTest(text):
                box = (left - 4, top + i * line - 4, 780, top + (i + 1) * line - 2)
                self.assertEqual(read(images[0], box), text)


if __name__ == '__main__':
    unittest.main()
