#!/usr/bin/env python3
"""Builds the windows' Song face: AR PL SungtiL GB with its Latin letters, digits and signs
(U+0021 to U+007E) taken from DejaVu Sans Mono.

SungtiL's own Latin l is drawn like the digit 1, so database names such as tvx_qlv read
wrong in a list from which a person picks the database to restore. DejaVu Sans Mono tells
l, 1 and I apart at small sizes. Its letters are fitted into SungtiL's half-width cells:
as wide as the cell, as high as SungtiL's own x-height, on SungtiL's Latin baseline. Every
metric of SungtiL (advances, ascent, descent, line height) is kept, so the layouts stay as
drawn and no descender leaves the line.

SungtiL's glyph table is four bytes longer than its index of glyph locations says: zero
bytes after the last glyph, padding that no glyph uses. fontTools warns of them when it reads
the table. The face is read only when that tail is all zeros (otherwise the file is damaged
and the build stops), and the face written is read back with every warning an error and each
of its glyphs decompiled, so a fault of ours cannot hide behind the source's warning.

Usage: make-song-face.py <SungtiL .ttf> <DejaVu Sans Mono .ttf> <output .ttf>
"""
import logging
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


class UnusedGlyphTailFilter(logging.Filter):
    """Drops fontTools' warning of extra glyph table bytes, once they are known to be zeros."""

    def filter(self, record):
        return not record.getMessage().startswith("too much 'glyf' table data")


def glyph_table_tail(font):
    """The bytes of the glyph table after the end of its last glyph."""
    locations = font["loca"]
    return font.reader["glyf"][locations[len(locations) - 1]:]


def read_song(path):
    song = TTFont(path)
    tail = glyph_table_tail(song)
    if tail.strip(b"\0"):
        sys.exit("%s: %d bytes of data after the last glyph; the font file is damaged"
                 % (path, len(tail)))
    glyph_log = logging.getLogger("fontTools.ttLib.tables._g_l_y_f")
    unused_tail = UnusedGlyphTailFilter()
    glyph_log.addFilter(unused_tail)
    try:
        song["glyf"]  # decompiles the table now, with the padding's warning filtered
    finally:
        glyph_log.removeFilter(unused_tail)
    return song


class WarningIsError(logging.Handler):
    def emit(self, record):
        if record.levelno >= logging.WARNING:
            raise RuntimeError(record.getMessage())


def check_written(path):
    """Reads the written face back: no warning, nothing after the last glyph, every glyph whole."""
    fonttools_log = logging.getLogger("fontTools")
    strict = WarningIsError()
    fonttools_log.addHandler(strict)
    try:
        face = TTFont(path)
        if glyph_table_tail(face):
            raise RuntimeError("bytes after the last glyph")
        glyphs = face["glyf"]
        for name in face.getGlyphOrder():
            glyphs[name].expand(glyphs)
    except Exception as failure:  # fontTools raises many kinds for a broken table
        sys.exit("%s: the face written is not sound: %s" % (path, failure))
    finally:
        fonttools_log.removeHandler(strict)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    song_path, latin_path, output_path = sys.argv[1:]
    song = read_song(song_path)
    take_latin_glyphs(song, TTFont(latin_path))
    rename(song)
    song.save(output_path)
    check_written(output_path)


if __name__ == "__main__":
    main()
