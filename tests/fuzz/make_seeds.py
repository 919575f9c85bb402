#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the seed inputs of fuzz_replies and fuzz_exchange in the harnesses'
# input layout (FuzzedDataProvider: numbers taken from the end, most
# significant byte first; bytes taken from the front). Run once; the files
# are checked in.
# Usage: tests/fuzz/make_seeds.py   (writes tests/fuzz/corpus/{replies,exchange}/ and the
#        generated profile seeds; the other profile seeds are written by hand)
import os
import re
import struct

EDGES32 = [0, 1, -1, 2, 3, 4, 6, 7, 8, 9, 16, 32, 33, 43, 54, 55, 56, 63, 64, 65, 100, 101, 255,
           256, 340, 341, 1000, 32767, 32768, 65535, 65536, 65600, -32768, -32769, -65536,
           2**31 - 1, -2**31, 2**31 - 2, -2**31 + 1]
EDGES16 = [0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 55, 56, 59, 64, 74, 83, 99, 100, 101, 104,
           164, 165, 340, 341, 342, 800, 821, 1000, 1100, 32767, -32768, 32766, -32767]
DOUBLES = ['0', '-0', '0.5', '1', '-1', '2', '0.999', '100', '2^31-1', '2^31', '-2^31-1', '1e300',
           '-1e300', 'denorm', 'inf', '-inf', 'nan']


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the harness takes them

    def raw(self, value, size):
        self.back += value.to_bytes(size, 'big')

    def u8(self, v): self.raw(v, 1)
    def i8(self, v): self.raw(v + 128, 1)
    def u16(self, v): self.raw(v, 2)
    def boolean(self, v): self.u8(1 if v else 0)
    def in_range(self, v): self.u8(v)  # ranges below 256 take one byte

    def int32(self, v):
        if v in EDGES32:
            self.u8(EDGES32.index(v))
        else:
            self.u8(255)
            self.raw(v + 2**31, 4)

    def int16(self, v):
        if v in EDGES16:
            self.u8(EDGES16.index(v))
        else:
            self.u8(255)
            self.raw(v + 2**15, 2)

    def flag(self, v):
        if v in (0, 1):
            self.u8(v)
        else:
            self.u8(255)
            self.int32(v)

    def double(self, name):
        if name in DOUBLES:
            self.u8(DOUBLES.index(name))
        else:
            self.u8(255)
            self.raw(struct.unpack('>Q', struct.pack('>d', float(name)))[0], 8)

    def text(self, s):
        b = s.encode('latin-1')
        self.in_range(len(b))
        self.front += b

    def report(self, data, code=0):
        self.in_range(len(data))
        self.in_range(code)
        self.front += bytes(data)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


DEFAULTS = dict(
    enc=[0] * 7, map=list(range(7)), base=0,
    ranges=[(0, 0, 0)] * 4,  # input 1, input 2, output 1, output 2
    invert=0, spin=0, pwm_spindle=0, lcd=0, lcd_rows=0, lcd_cols=0,
    lines=[(0, 0, 0, '')] * 4,  # quick pick, LED trigger, label, message
    kb=0, kb_rows=0, kb_cols=0, row_pins=[0] * 8, col_pins=[0] * 8, kb_led=0, uleds=0, udros=0,
    kb_dro=0, pendant=0, pendant_type=0, pendant_flags=[0] * 4, contrast=(0, 0), backlight=(0, 0))


def settings(seed, **given):
    s = dict(DEFAULTS, **given)
    for n in range(7):
        seed.flag(s['enc'][n])
        seed.int16(s['map'][n])
    seed.int32(s['base'])
    for use, start, end in s['ranges']:
        seed.flag(use)
        seed.int32(start)
        seed.int32(end)
    for key in ('invert', 'spin', 'pwm_spindle', 'lcd'):
        seed.flag(s[key])
    seed.int16(s['lcd_rows'])
    seed.int16(s['lcd_cols'])
    for quick, trigger, label, message in s['lines']:
        seed.flag(quick)
        seed.int16(trigger)
        seed.int16(label)
        seed.text(message)
    seed.flag(s['kb'])
    seed.int32(s['kb_rows'])
    seed.int32(s['kb_cols'])
    for pin in s['row_pins'] + s['col_pins']:
        seed.u8(pin)
    seed.int16(s['kb_led'])
    seed.flag(s['uleds'])
    seed.flag(s['udros'])
    seed.int16(s['kb_dro'])
    seed.flag(s['pendant'])
    seed.int32(s['pendant_type'])
    for f in s['pendant_flags']:
        seed.flag(f)
    for use, value in (s['contrast'], s['backlight']):
        seed.flag(use)
        seed.int32(value)


def host(seed, inputs=(), outputs=(), ports=(None,) * 7, analog=(0,) * 4, leds=(), dros=(),
         labels=()):
    seed.in_range(len(inputs))
    for index, active, pin, port, active_low in inputs:
        seed.in_range(index)
        seed.u8(active)
        seed.i8(pin)
        seed.boolean(port == 10)
        if port != 10:
            seed.i8(port)
        seed.u8(active_low)
    seed.in_range(len(outputs))
    for index, active, pin, port, active_low, activated in outputs:
        seed.in_range(index)
        seed.u8(active)
        seed.i8(pin)
        seed.boolean(port == 10)
        if port != 10:
            seed.i8(port)
        seed.u8(active_low)
        seed.u8(activated)
    for port in ports:  # None keeps the entry as the claims left it
        seed.boolean(port is None)
        if port is not None:
            seed.int32(port)
    for word in analog:
        seed.u16(word)
    seed.in_range(len(leds))
    for number, on in leds:
        seed.int16(number)
        seed.boolean(on)
    seed.in_range(len(dros))
    for number, value in dros:
        seed.int16(number)
        seed.double(value)
    seed.in_range(len(labels))
    for number, text in labels:
        seed.u16(number)  # 0..340 take two bytes
        seed.text(text)


QUEUE, LATE, RECEIVE, TIMER, PASS, LED, DRO, ANALOG, HOTPLUG, ENCODER_PORT = range(10)


def board(seed, mode=0):
    seed.in_range(mode)


def hid(report_hex):
    """A report as the board sends it: report ID 0, then the 64 report bytes."""
    b = bytes.fromhex(report_hex.replace(' ', ''))
    return b'\0' + b + bytes(64 - len(b))


def queue(seed, data, code=0, late=False):
    seed.in_range(LATE if late else QUEUE)
    seed.report(data, code)


def op(seed, o):
    seed.in_range(o)


def input_reply():
    r = bytearray(64)
    r[0:2] = b'\xbb\xcc'
    r[8:16] = bytes([0x05, 0x00, 0x00, 0x80, 0x80, 0x00, 0x40, 0x12])  # pins 1, 3, 32, 40, 55
    r[16:23] = bytes([0x34, 0x01, 0x00, 0x80, 0x00, 0x7f, 0xff])  # channels 0..3
    r[50:54] = bytes([0x00, 0x01, 0x08, 0x80])
    return b'\0' + bytes(r)


def encoder_reply():
    r = bytearray(64)
    r[0:2] = b'\xbb\xcd'
    for n, count in enumerate([100, -5, 0, 2**31 - 1, -2**31, 7, 1]):
        r[8 + 4 * n:12 + 4 * n] = struct.pack('<i', count)
    return b'\0' + bytes(r)


def write(name, seed, out):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(seed.data())


HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    replies()
    exchange()
    profiles()


# The profile store's nesting limit (ProfileStore::kMaxNestingDepth).
MAX_NESTING = 1000


def profiles():
    out = os.path.join(HERE, 'corpus', 'profile')

    def put(name, data):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)

    decl = b'<?xml version="1.0"?>\n'
    section = b'<Preferences1><QuilexEnc1>1</QuilexEnc1></Preferences1>'
    # Host data one level deeper than the limit (the root is level 1): unparsable, kept.
    extra = MAX_NESTING
    put('deep_host.xml', decl + b'<profile>' + section + b'<d>' * extra + b'</d>' * extra +
        b'</profile>\n')
    # Exactly at the limit: parsed and saved, as large as it came.
    extra = MAX_NESTING - 1
    put('deep_limit.xml', decl + b'<profile>\n  ' + section + b'<d>' * extra + b'</d>' * extra +
        b'\n</profile>\n')
    # An empty key element holding elements down to the limit: the load removes it.
    extra = MAX_NESTING - 3
    put('deep_key.xml', decl + b'<profile><Preferences1><QuilexMessage1>' + b'<d>' * extra +
        b'</d>' * extra + b'</QuilexMessage1></Preferences1></profile>\n')
    put('cp1252.xml', b'<?xml version="1.0" encoding="windows-1252"?>\n<profile>\n'
        b'  <Preferences1>\n    <QuilexMessage1>\x80Gr\xfc\xdf</QuilexMessage1>\n'
        b'    <QuilexMessage2>\x81\x9d\xff</QuilexMessage2>\n  </Preferences1>\n</profile>\n')
    put('latin1.xml', b"<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<Host a='&#8364;'>\r\n"
        b'\t<Note>caf\xe9 &#8364;5 &#x1F600;</Note>\r\n\t<Preferences1><QuilexMessage3>'
        b'&#8364;5</QuilexMessage3></Preferences1>\r\n</Host>\r\n')
    put('ascii.xml', b'<?xml version="1.0" encoding="US-ASCII"?><profile><Preferences1>'
        b'<QuilexMessage1>&#233;t&#233;</QuilexMessage1></Preferences1></profile>')
    put('unknown_encoding.xml', b'<?xml version="1.0" encoding="KOI8-R"?>\n<profile>'
        b'<Preferences1><QuilexEnc1>1</QuilexEnc1></Preferences1></profile>\n')
    put('declaration_only.xml', b'\xef\xbb\xbf<?xml version="1.0" encoding="windows-1252"?>\n \n')
    put('one_line.xml', b'<profile><Host x="1"/><Preferences1><QuilexEnc1>1</QuilexEnc1>'
        b'<!--c--><QuilexMessage1> </QuilexMessage1></Preferences1><Preferences3/></profile>')


def replies():
    out = os.path.join(HERE, 'corpus', 'replies')
    os.makedirs(out, exist_ok=True)

    # A configured board answers the input poll of the first pass.
    s = Seed()
    settings(s, base=1000, ranges=[(1, 1, 55), (0, 0, 0), (1, 1, 8), (0, 0, 0)], kb=1, kb_rows=4,
             kb_cols=4, row_pins=[1, 2, 3, 4, 0, 0, 0, 0], col_pins=[5, 6, 7, 8, 0, 0, 0, 0],
             kb_led=1100, uleds=1, udros=1, kb_dro=800)
    host(s, inputs=[(0, 1, 3, 10, 0), (1, 1, 40, 10, 1), (2, 1, 55, 10, 0)],
         outputs=[(0, 1, 10, 10, 0, 1)])
    board(s)
    queue(s, input_reply())
    op(s, PASS)
    op(s, PASS)
    write('input_poll', s, out)

    # The encoder poll of the second pass, mapped onto encoders and MPGs.
    s = Seed()
    settings(s, enc=[1, 1, 1, 1, 0, 1, 1], map=[0, 4, 2, 3, 0, 5, 6])
    host(s, ports=(None, None, None, 0, None, None, None))
    board(s)
    op(s, PASS)
    queue(s, encoder_reply())
    op(s, PASS)
    op(s, ENCODER_PORT)  # the host gives MPG 1 to another port
    s.in_range(4)
    s.boolean(False)
    s.int32(3)
    op(s, PASS)
    queue(s, encoder_reply())
    op(s, PASS)
    write('encoder_poll', s, out)

    # A pin-function acknowledgement ahead of the input poll reply.
    s = Seed()
    settings(s, ranges=[(1, 1, 4), (0, 0, 0), (1, 1, 8), (0, 0, 0)], spin=1, invert=1)
    host(s, leds=[(11, True)], dros=[(99, '0.5')])
    board(s)
    queue(s, hid('bb 10 00 84 00 00 00 4f'))
    queue(s, input_reply())
    op(s, RECEIVE)
    op(s, PASS)
    write('pin_ack', s, out)

    # Edges: ranges past the pins and the LED numbers, out-of-range maps, label
    # numbers at and beyond the table, the LCD and the QuilexPendant.
    s = Seed()
    settings(s, enc=[1, 1, 1, 1, 1, 1, 1], map=[7, -1, 6, 32767, -32768, 0, 0], base=2**31 - 1,
             ranges=[(1, -2**31, 2**31 - 1), (1, 65, 65600), (1, 0, 2**31 - 1), (-1, 56, -1)],
             lcd=1, lcd_rows=4, lcd_cols=5,
             lines=[(0, 0, 340, ''), (0, 0, 341, ''), (1, 800, -1, 'a message too long'),
                    (1, 800, 102, 'fits')],
             kb=1, kb_rows=9, kb_cols=-1, kb_led=32767, uleds=1, udros=1, kb_dro=-32768,
             pendant=1, pendant_type=2, pendant_flags=[1, 1, 1, 1], contrast=(1, 2**31 - 1),
             backlight=(1, -2**31), pwm_spindle=1, spin=1)
    host(s, inputs=[(52, 255, -128, 10, 1), (0, 1, 56, 10, 0), (1, 1, 0, 10, 0)],
         outputs=[(29, 1, 127, 10, 1, 0), (0, 1, -1, 10, 0, 1)],
         ports=(10, 0, -1, None, None, None, None), analog=(0xFFFF, 0x8000, 95, 0x7FFF),
         leds=[(800, True), (164, True), (11, True)],
         dros=[(99, 'nan'), (800, '1e300'), (818, '-inf'), (821, '2^31'), (74, '-2^31-1')],
         labels=[(340, 'x' * 40), (59, '')])
    board(s)
    queue(s, b'', code=1)
    queue(s, b'\0', code=1)
    queue(s, b'\0\xbb\xcc', code=1)
    queue(s, hid('bb cc') + bytes(35), code=1)
    queue(s, bytes([0xff] * 65), code=1)
    queue(s, bytes([0xff] * 64), code=2)
    op(s, RECEIVE)
    op(s, RECEIVE)
    op(s, RECEIVE)
    op(s, TIMER)
    op(s, RECEIVE)
    queue(s, encoder_reply(), late=True)
    op(s, PASS)
    op(s, PASS)
    op(s, PASS)
    op(s, PASS)
    op(s, PASS)
    write('edges', s, out)

    # The stock pendants: edges and levels over several passes, with a
    # removal and a re-plug between them.
    for name, kind in (('pendant_four_axis', 0), ('pendant_six_axis', 1)):
        s = Seed()
        settings(s, base=100, ranges=[(1, 1, 10), (0, 0, 0), (1, 20, 24), (0, 0, 0)], pendant=1,
                 pendant_type=kind, pendant_flags=[1, 1, 1, 1])
        host(s, leds=[(100, True), (104, True), (105, True), (59, False), (800, True)])
        board(s)
        op(s, PASS)
        op(s, LED)
        s.int16(100)
        s.boolean(False)
        op(s, PASS)
        op(s, HOTPLUG)
        op(s, PASS)
        op(s, HOTPLUG)
        queue(s, input_reply())
        op(s, PASS)
        op(s, PASS)
        write(name, s, out)

    # A board that answers the ID query with a foreign ID, and one whose
    # answer is a short report.
    for name, mode, extra in (('other_device_id', 5, 3), ('short_id_reply', 7, None)):
        s = Seed()
        settings(s)
        host(s)
        board(s, mode)
        if extra is not None:
            s.u8(extra)
        else:
            s.report(b'\0\xbb\x03', 0)
        op(s, PASS)
        queue(s, input_reply())
        op(s, RECEIVE)
        write(name, s, out)


# The dialog harness. Its edges differ from the replies harness's.
EX_EDGES32 = [0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 20, 21, 54, 55, 56, 99, 100, 101, 254, 255,
              256, 999, 1000, 2255, 2256, 2257, 32767, 32768, -32768, -32769, 65535, 65536,
              2**31 - 1, -2**31]
TYPE, CLICK, SLIDE, TAKE, SHOW, STEP, COMMIT, REOPEN = range(8)
CONFIG, PENDANT, LCDPWM = range(3)


def binding_tables():
    """Key order of the three binding tables, read from the dialog models."""
    text = open(os.path.join(HERE, '..', '..', 'ui', 'dialog_models.cpp')).read()
    tables = {}
    for name in ('kConfigTable', 'kPendantTable', 'kLcdPwmTable'):
        body = text[text.index(name):]
        body = body[:body.index('});')]
        tables[name] = re.findall(r'"(\w+)"', body)
    return [tables['kConfigTable'], tables['kPendantTable'], tables['kLcdPwmTable']]


def settings_keys():
    """Profile keys in the order of the settings table."""
    text = open(os.path.join(HERE, '..', '..', 'settings', 'plugin_settings.cpp')).read()
    text = '\n'.join(l for l in text.splitlines() if not l.lstrip().startswith('#'))
    keys = []
    for m in re.finditer(r'QX_(FIELD|ELEMENT|TEXT)\(([^)]*)\)', text):
        args = [a.strip() for a in m.group(2).split(',')]
        if m.group(1) == 'FIELD':
            keys.append(args[1])
        elif m.group(1) == 'ELEMENT':
            keys.append(args[1] + args[2])
        else:
            keys.append(args[0] + args[1])
    return keys


class ExSeed(Seed):
    def int32(self, v):
        if v in EX_EDGES32:
            self.u8(EX_EDGES32.index(v))
        else:
            self.u8(255)
            self.raw(v + 2**31, 4)

    def typed_bytes(self, text):
        self.in_range(0)
        self.text(text)

    def typed_number(self, number, lead=0, plus=False, zeros=0, trail=0):
        self.in_range(1)
        self.int32(number)
        self.in_range(0)  # the number itself, not the binding's bound
        self.in_range(2)  # delta 0: -2 + 2
        self.in_range(lead)
        self.boolean(plus)
        self.in_range(zeros)
        self.in_range(trail)
        self.boolean(True)

    def typed_message(self, length):
        self.in_range(2)
        self.in_range(length - 18)


def ex_start(dialog, changes=()):
    s = ExSeed()
    s.in_range(dialog)
    s.in_range(len(changes))
    for index, value in changes:
        s.in_range(index)
        if isinstance(value, str):
            s.text(value)
        else:
            s.int32(value)
    return s


def exchange():
    out = os.path.join(HERE, 'corpus', 'exchange')
    os.makedirs(out, exist_ok=True)
    config, pendant, lcdpwm = binding_tables()
    c = config.index

    def type_number(s, table, key, number, **kw):
        s.in_range(TYPE)
        s.in_range(table.index(key))
        s.typed_number(number, **kw)

    def type_text(s, table, key, text):
        s.in_range(TYPE)
        s.in_range(table.index(key))
        s.typed_bytes(text)

    # Valid values everywhere they are easy to reach, taken and committed.
    s = ex_start(CONFIG)
    type_number(s, config, 'QuilexBaseLEDnum', 2256)
    type_number(s, config, 'QuilexNumRows', 4, lead=1, plus=True, zeros=2, trail=1)
    type_text(s, config, 'QuilexMessage1', 'Spindle on')
    type_number(s, config, 'RowPinNum1', 55)
    type_number(s, config, 'MapEncoder1', 6)
    s.in_range(TAKE)
    s.in_range(COMMIT)
    s.in_range(REOPEN)
    write('config_ok', s, out)

    # One refusal of each kind, each followed by a take and then put right.
    s = ex_start(CONFIG)
    for key, bad, good in (('QuilexBaseLEDnum', '999', '1000'), ('QuilexBaseLEDnum', '12x', '1000'),
                           ('QuilexBaseLEDnum', '99999999999999999999999', '1000'),
                           ('QuilexBaseLEDnum', '', '2256'), ('QuilexNumRows', '40000', '4'),
                           ('QuilexNumRows', '-', '1'), ('RowPinNum1', '300', '0'),
                           ('RowPinNum1', '56', '55'),
                           ('QuilexMessage1', 'twenty-one characters', 'twenty characters !!')):
        type_text(s, config, key, bad)
        s.in_range(TAKE)
        type_text(s, config, key, good)
    s.in_range(TAKE)
    write('config_refusals', s, out)

    # An encoder check box with a bad LCD row count: stops before the encoders.
    s = ex_start(CONFIG)
    type_number(s, config, 'QuilexNumRows', 5)
    s.in_range(CLICK)
    s.in_range(c('QuilexEnc1'))
    s.boolean(True)
    s.in_range(STEP)
    s.boolean(True)
    write('config_encoder_click', s, out)

    # Both sub-dialogs, with edits, once OK and once Cancel.
    for name, kind_pendant, ok in (('config_pendant_ok', True, True),
                                   ('config_lcdpwm_cancel', False, False)):
        s = ex_start(CONFIG)
        s.in_range(STEP)
        s.boolean(False)
        s.boolean(kind_pendant)
        table = pendant if kind_pendant else lcdpwm
        s.in_range(2)  # two edits
        s.in_range(CLICK)
        s.in_range(0)
        if kind_pendant:
            s.in_range(2)  # the third radio button
        s.boolean(True)
        s.in_range(TYPE)
        s.in_range(len(table) - 1)
        s.typed_number(50)
        s.boolean(ok)
        s.in_range(TAKE)
        write(name, s, out)

    # A pendant type the radio group cannot show, then a choice.
    keys = settings_keys()
    assert len(keys) == 86, len(keys)
    s = ex_start(PENDANT, changes=[(keys.index('UseFOURaxes'), 7)] if 'UseFOURaxes' in keys else [])
    s.in_range(TAKE)
    s.in_range(CLICK)
    s.in_range(0)
    s.in_range(1)
    s.boolean(True)
    s.in_range(TAKE)
    s.in_range(COMMIT)
    write('pendant_type', s, out)

    # Sliders: a release copies the position; 101 in an edit is refused.
    s = ex_start(LCDPWM)
    s.in_range(SLIDE)
    s.in_range(lcdpwm.index('LCDtextPWMcontrol'))
    s.int32(55)
    s.in_range(STEP)
    s.in_range(0)
    type_number(s, lcdpwm, 'LCDledPWMval', 101)
    s.in_range(STEP)
    s.in_range(1)
    s.in_range(TAKE)
    write('lcdpwm_sliders', s, out)

    # A profile with odd values: check values off 0..2, too many keyboard rows,
    # a long message; the dialog opens, shows and takes them.
    odd = []
    for key, value in (('QuilexUSELCD', -5), ('UseMatrixKB', 3), ('NumOfRows', 9),
                       ('NumOfColumns', 65536), ('QuilexMessage2', 'x' * 30),
                       ('QuilexLEDtrig1', -32769)):
        if key in keys:
            odd.append((keys.index(key), value))
    s = ex_start(CONFIG, changes=odd)
    s.in_range(SHOW)
    s.in_range(TAKE)
    s.in_range(REOPEN)
    s.in_range(TAKE)
    write('config_odd_profile', s, out)


if __name__ == '__main__':
    main()
