#!/usr/bin/env python3
"""Builds the windows' Song face: AR PL SungtiL GB with its Latin letters, digits and signs
(U+0021 to U+007E) taken from DejaVu Sans Mono.

SungtiL's own Latin l is drawn like the digit 1, so database names such as tvx_qlv read
wrong in a list from which a person picks the database to restore. DejaVu Sans Mono tells
l, 1 and I apart at small sizes. Its letters are fitted into SungtiL's half-width cells:
as wide as the cell, as high as SungtiL's own x-height, on SungtiL's Latin baseline. Every
metric of SungtiL (advances, ascent, descent, line height) is kept, so the layouts stay as
drawn and no descender leaves the line.

Usage: make-song-face.py <SungtiL .ttf> <DejaVu Sans Mono .ttf> <output .ttf>
"""
import sys

from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

FAMILY = "DbTool Song"
PRINTABLE_ASCII = range(0x21, 0x7F)


def glyph_of(font, character):
    return font["glyf"][font.getBestCmap()[ord(character)]]


def fitting(song, latin):
    """The scales and the baseline that put a Latin glyph into a Song cell."""
    song_x, latin_x = glyph_of(song, "x"), glyph_of(latin, "x")
    cell = song["hmtx"][song.getBestCmap()[ord("x")]][0]
    advance = latin["hmtx"][latin.getBestCmap()[ord("x")]][0]
    scale_x = cell / advance
    scale_y = (song_x.yMax - song_x.yMin) / (latin_x.yMax - latin_x.yMin)
    return scale_x, scale_y, song_x.yMin


def take_latin_glyphs(song, latin):
    song_cmap, latin_cmap = song.getBestCmap(), latin.getBestCmap()
    scale_x, scale_y, baseline = fitting(song, latin)
    latin_glyphs = latin.getGlyphSet()
    for code in PRINTABLE_ASCII:
        if code not in song_cmap or code not in latin_cmap:
            continue
        name = song_cmap[code]
        pen = TTGlyphPen(None)
        transform = (scale_x, 0, 0, scale_y, 0, baseline)
        latin_glyphs[latin_cmap[code]].draw(TransformPen(pen, transform))
        glyph = pen.glyph()
        glyph.recalcBounds(song["glyf"])
        song["glyf"][name] = glyph
        song["hmtx"][name] = (song["hmtx"][name][0], getattr(glyph, "xMin", 0))


def rename(song):
    for record in song["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = FAMILY.replace(" ", "")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    song_path, latin_path, output_path = sys.argv[1:]
    song = TTFont(song_path)
    take_latin_glyphs(song, TTFont(latin_path))
    rename(song)
    song.save(output_path)


if __name__ == "__main__":
    main()
