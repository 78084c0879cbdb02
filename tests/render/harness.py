# SPDX-License-Identifier: GPL-3.0-or-later
'''Renders ZPL with the command-line tool and reads the images back, for the
checks against decoders and OCR that nobody here wrote.'''

import os
import subprocess
import tempfile
from pathlib import Path

from PIL import Image, ImageOps

ROOT = Path(__file__).resolve().parents[2]


def cli_path():
    build = Path(os.environ.get('VEXL_BUILD_DIR', 'build'))
    if not build.is_absolute():
        build = ROOT / build
    return build / 'src' / 'render' / 'brevalt-zpl-render'


def render(zpl, dpi=203):
    '''The labels of `zpl` (text or bytes) as greyscale images, and what the
    tool listed on standard error.'''
    data = zpl.encode('utf-8') if isinstance(zpl, str) else zpl
    with tempfile.TemporaryDirectory() as tmp:
        source = Path(tmp) / 'label.zpl'
        source.write_bytes(data)
        done = subprocess.run([str(cli_path()), '--dpi', str(dpi), str(source),
                               '-o', str(Path(tmp) / 'label.png')],
                              capture_output=True, text=True, timeout=60, check=False)
        if done.returncode != 0:
            raise AssertionError(f'brevalt-zpl-render failed: {done.stderr}')
        images = sorted(Path(tmp).glob('label*.png'), key=lambda p: (len(p.name), p.name))
        return [Image.open(p).convert('L') for p in images], done.stderr


def ink_box(image):
    '''(left, top, right, bottom) around every dark pixel, right and bottom
    exclusive; None on a blank image.'''
    return ImageOps.invert(image).point(lambda v: 255 if v > 127 else 0).getbbox()


# How far to turn a field's crop so that it reads left to right.
UPRIGHT = {'N': 0, 'R': 90, 'I': 180, 'B': 270}


def read_text(image, box, orientation='N', margin=12):
    '''The text tesseract reads in `box` of `image`, turned upright.'''
    left, top, right, bottom = box
    crop = image.crop((max(left - margin, 0), max(top - margin, 0),
                       min(right + margin, image.width), min(bottom + margin, image.height)))
    return read_line(crop.rotate(UPRIGHT[orientation], expand=True, fillcolor=255))


def read_line(image):
    '''The one line of text tesseract reads in `image`.'''
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / 'line.png'
        image.save(path)
        done = subprocess.run(['tesseract', str(path), 'stdout', '--psm', '7', '-l', 'eng'],
                              capture_output=True, text=True, timeout=60, check=True)
    return done.stdout.strip()
