#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the dialog templates from the layouts below: resources/dialog_NNNN.ui
for the Qt views and resources/dialog_NNNN.rc (DIALOGEX resources) for the
Win32 views, with resources/dialogs.rc gathering them and the common-controls
manifest.

Positions are in dialog units of the 8-point dialog font (1 horizontal unit =
1.5 px, 1 vertical unit = 1.625 px), so the tables read like the original
templates. Run it after changing a layout: python3 ui/templates/make_templates.py
(an optional argument names another folder to write to; the tests write there
and compare with resources/).
"""
import math
import os
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(HERE, "..", "..", "resources"))


def _r(v):
    return int(math.floor(v + 0.5))


def px(x, y, w, h):
    # Edges are rounded, not sizes, so that neighbours that touch in dialog
    # units never overlap in pixels.
    x0, y0 = _r(x * 1.5), _r(y * 1.625)
    return x0, y0, _r((x + w) * 1.5) - x0, _r((y + h) * 1.625) - y0


def rc_string(text):
    # Resource-compiler strings double their quotes and write a line break as \n.
    return '"' + text.replace('"', '""').replace("\n", "\\n") + '"'


def rc_rect(x, y, w, h):
    # Templates hold whole dialog units. A half unit tuned for the Qt font
    # (the encoder map edits) goes to the edge nearest the Qt view's pixel
    # edge, so both views place every edge alike; whole units stay as they are.
    x0, y0, pw, ph = px(x, y, w, h)
    left, top = _r(x0 / 1.5), _r(y0 / 1.625)
    right, bottom = _r((x0 + pw) / 1.5), _r((y0 + ph) / 1.625)
    return left, top, right - left, bottom - top


def rc_control(kind, name, props):
    """The window class, the caption and the styles of one control."""
    p = {pname: value for pname, _, value in props}
    text = p.get("text", p.get("title", ""))
    multiline = ["BS_MULTILINE"] if "\n" in text else []
    if kind == "QGroupBox":
        return "Button", text, ["BS_GROUPBOX"]
    if kind == "QFrame":
        return "Static", "", ["SS_ETCHEDVERT"]
    if kind == "QLabel" and name == "logo":
        return "Static", "", ["SS_BITMAP", "SS_CENTERIMAGE"]
    if kind == "QLabel":
        return "Static", text, ["SS_LEFT" if p.get("wordWrap") == "true" else "SS_LEFTNOWORDWRAP"]
    if kind == "QLineEdit":
        styles = ["ES_AUTOHSCROLL", "WS_BORDER", "WS_TABSTOP"]
        if p.get("readOnly") == "true":
            styles.append("ES_READONLY")
        return "Edit", "", styles
    if kind == "QPlainTextEdit":
        return "Edit", "", ["ES_MULTILINE", "ES_READONLY", "ES_AUTOVSCROLL", "WS_VSCROLL",
                            "WS_BORDER", "WS_TABSTOP"]
    if kind == "QCheckBox":
        return "Button", text, ["BS_AUTOCHECKBOX", "WS_TABSTOP"] + multiline
    if kind == "QRadioButton":
        # An indicator (not exclusive, no focus) is a group of its own, so a
        # click on it never clears its neighbours; the first button of an
        # exclusive set starts the set's group and holds its tab stop.
        return "Button", text, ["BS_AUTORADIOBUTTON"]
    if kind == "QPushButton":
        first = "BS_DEFPUSHBUTTON" if p.get("default") == "true" else "BS_PUSHBUTTON"
        return "Button", text, [first, "WS_TABSTOP"] + multiline
    if kind == "QSlider":
        styles = ["TBS_VERT" if p["orientation"] == "Qt::Vertical" else "TBS_HORZ"]
        if p.get("tickPosition") == "QSlider::TicksBothSides":
            styles += ["TBS_BOTH", "TBS_AUTOTICKS"]
        return "msctls_trackbar32", "", styles + ["WS_TABSTOP"]
    raise ValueError(f"no Win32 control for {kind}")


class Dialog:
    def __init__(self, number, cls, title, w, h, sysmenu=True):
        self.number, self.cls, self.title, self.w, self.h = number, cls, title, w, h
        self.sysmenu = sysmenu
        self.back = []  # group boxes and bars, drawn under the controls
        self.items = []
        self.count = 0

    def _add(self, layer, kind, name, rect, props, cid):
        self.count += 1
        layer.append((kind, name or f"w{self.count}", rect, props, cid))

    def group(self, x, y, w, h, title=""):
        self._add(self.back, "QGroupBox", None, (x, y, w, h), [("title", "string", title)], None)

    def vbar(self, x, y, h):
        self._add(self.back, "QFrame", None, (x, y, 2, h),
                  [("frameShape", "enum", "QFrame::VLine"), ("frameShadow", "enum", "QFrame::Sunken")], None)

    def label(self, x, y, w, h, text, wrap=False):
        props = [("text", "string", text)]
        if wrap:
            props.append(("wordWrap", "bool", "true"))
        self._add(self.items, "QLabel", None, (x, y, w, h), props, None)

    def edit(self, cid, x, y, w, h=12, readonly=False, maxlen=None):
        props = []
        if readonly:
            props.append(("readOnly", "bool", "true"))
        if maxlen:
            props.append(("maxLength", "number", str(maxlen)))
        self._add(self.items, "QLineEdit", f"edit_{cid}", (x, y, w, h), props, cid)

    def check(self, cid, x, y, w, text, h=10):
        self._add(self.items, "QCheckBox", f"check_{cid}", (x, y, w, h), [("text", "string", text)], cid)

    def radio(self, cid, x, y, w, text, h=10, indicator=False):
        props = [("text", "string", text)]
        if indicator:
            props += [("autoExclusive", "bool", "false"), ("focusPolicy", "enum", "Qt::NoFocus")]
        self._add(self.items, "QRadioButton", f"radio_{cid}", (x, y, w, h), props, cid)

    def button(self, cid, x, y, w, h, text, default=False):
        props = [("text", "string", text), ("autoDefault", "bool", "false")]
        if default:
            props.append(("default", "bool", "true"))
        self._add(self.items, "QPushButton", f"button_{cid}", (x, y, w, h), props, cid)

    def slider(self, cid, x, y, w, h, vertical):
        props = [("orientation", "enum", "Qt::Vertical" if vertical else "Qt::Horizontal"),
                 ("minimum", "number", "0"), ("maximum", "number", "100"),
                 ("pageStep", "number", "10"), ("tickInterval", "number", "10"),
                 ("tickPosition", "enum", "QSlider::TicksBothSides")]
        self._add(self.items, "QSlider", f"slider_{cid}", (x, y, w, h), props, cid)

    def textbox(self, cid, x, y, w, h):
        self._add(self.items, "QPlainTextEdit", f"text_{cid}", (x, y, w, h),
                  [("readOnly", "bool", "true"),
                   ("horizontalScrollBarPolicy", "enum", "Qt::ScrollBarAlwaysOff")], cid)

    def picture(self, name, x, y, w, h):
        self._add(self.items, "QLabel", name, (x, y, w, h),
                  [("frameShape", "enum", "QFrame::NoFrame"), ("alignment", "set", "Qt::AlignCenter")], None)

    def write(self):
        W, H = _r(self.w * 1.5), _r(self.h * 1.625)
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               f'<!-- Dialog template {self.number}: made by ui/templates/make_templates.py -->',
               '<ui version="4.0">', f' <class>{self.cls}</class>',
               f' <widget class="QDialog" name="{self.cls}">',
               f'  <property name="geometry"><rect><x>0</x><y>0</y><width>{W}</width><height>{H}</height></rect></property>',
               f'  <property name="minimumSize"><size><width>{W}</width><height>{H}</height></size></property>',
               f'  <property name="maximumSize"><size><width>{W}</width><height>{H}</height></size></property>',
               '  <property name="font"><font><pointsize>8</pointsize></font></property>',
               f'  <property name="windowTitle"><string>{escape(self.title)}</string></property>',
               f'  <property name="templateId" stdset="0"><number>{self.number}</number></property>']
        for kind, name, rect, props, cid in self.back + self.items:
            x, y, w, h = px(*rect)
            out.append(f'  <widget class="{kind}" name="{name}">')
            out.append(f'   <property name="geometry"><rect><x>{x}</x><y>{y}</y><width>{w}</width><height>{h}</height></rect></property>')
            for pname, ptype, value in props:
                if ptype == "string":
                    value = escape(value)
                    # keep leading and trailing blanks of captions
                    out.append(f'   <property name="{pname}"><string>{value}</string></property>')
                else:
                    out.append(f'   <property name="{pname}"><{ptype}>{value}</{ptype}></property>')
            if cid is not None:
                out.append(f'   <property name="controlId" stdset="0"><number>{cid}</number></property>')
            out.append('  </widget>')
        out += [' </widget>', ' <resources/>', ' <connections/>', '</ui>', '']
        path = os.path.join(OUT, f"dialog_{self.number}.ui")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(out))
        print("wrote", path)
        self.write_rc()

    def write_rc(self):
        style = ["DS_SHELLFONT", "DS_MODALFRAME", "WS_POPUP", "WS_CAPTION"]
        if self.sysmenu:
            style.append("WS_SYSMENU")
        out = ["// SPDX-License-Identifier: GPL-2.0-or-later",
               f"// Dialog template {self.number} ({self.cls}): made by ui/templates/make_templates.py",
               "#include <windows.h>", "#include <commctrl.h>", "",
               f"{self.number} DIALOGEX 0, 0, {self.w}, {self.h}",
               "STYLE " + " | ".join(style),
               f"CAPTION {rc_string(self.title)}",
               'FONT 8, "MS Shell Dlg", 400, 0, 0x1',
               "BEGIN"]
        controls = self.back + self.items
        exclusive = [i for i, (kind, _, _, props, _) in enumerate(controls)
                     if kind == "QRadioButton" and ("autoExclusive", "bool", "false") not in props]
        for i, (kind, name, rect, props, cid) in enumerate(controls):
            wclass, text, styles = rc_control(kind, name, props)
            if kind == "QRadioButton" and i not in exclusive:
                styles.append("WS_GROUP")
            elif exclusive and i == exclusive[0]:
                styles += ["WS_GROUP", "WS_TABSTOP"]
            elif exclusive and i == exclusive[-1] + 1:
                styles.append("WS_GROUP")  # the control after the set ends its group
            cid_text = str(cid) if cid is not None else "-1"
            where = ", ".join(str(v) for v in rc_rect(*rect))
            out.append(f'    CONTROL {rc_string(text)}, {cid_text}, "{wclass}", '
                       f'{" | ".join(styles)}, {where}')
        out += ["END", ""]
        path = os.path.join(OUT, f"dialog_{self.number}.rc")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(out))
        print("wrote", path)


def config():
    d = Dialog(4016, "CQuilexCfg_dlg", 'Quilex Config vs.  7.6   Quilex Device "1"', 600, 414,
               sysmenu=False)
    # Map User LEDs to IO
    d.group(5, 4, 160, 282, "Map User LEDs to IO")
    d.group(10, 44, 150, 84)
    d.group(10, 132, 150, 112)
    d.label(12, 16, 145, 8, "Range 0-2255, 2256 = NoUse")
    d.label(12, 29, 95, 8, "Uled Base Range Start #")
    d.edit(4171, 110, 27, 40)

    def from_to(y, a, b):
        d.label(16, y + 2, 18, 8, "from")
        d.edit(a, 36, y, 30)
        d.label(72, y + 2, 10, 8, "to")
        d.edit(b, 85, y, 30)

    range_label = "Range 1-55, 0 = NoUse"
    d.check(4176, 16, 52, 140, "Use ULED range1 Input")
    from_to(64, 4172, 4173)
    d.label(16, 79, 130, 8, range_label)
    d.check(4200, 16, 91, 140, "Use ULED range2 Input")
    from_to(103, 4180, 4199)
    d.label(16, 118, 130, 8, range_label)
    d.check(4177, 16, 140, 140, "Use ULED range1 Output")
    from_to(152, 4174, 4175)
    d.label(16, 167, 130, 8, range_label)
    d.check(4230, 16, 179, 140, "Use ULED range2 Output")
    from_to(191, 4228, 4229)
    d.label(16, 206, 130, 8, range_label)
    d.check(4178, 16, 218, 140, "Invert Outputs")
    d.check(4179, 16, 230, 142, "Use Pin 43 for Spindle Analog out")
    d.check(4161, 12, 249, 148, "Use PWM Spindle, Use Pin 22")
    d.label(12, 261, 150, 20, "Set up Quilex Software for 25 micro seconds, PWM period is 40K", wrap=True)

    # Configure LCD
    d.group(170, 4, 270, 282, "Configure LCD")
    d.check(1057, 177, 16, 245, "Use LCD Display (pins 23-26, 28-30 used by LCD)")
    d.label(177, 31, 125, 8, "Number of Rows (Lines)")
    d.edit(4181, 305, 29, 25)
    d.label(177, 45, 125, 8, "Number of Columns (characters)")
    d.edit(4182, 305, 43, 25)
    d.label(177, 60, 248, 8, "You can Write to the UserLabels via :")
    d.label(177, 69, 248, 8, '1). A VexaScript macro: SetUserLabel(number, "text")')
    d.label(177, 78, 248, 18, "2). Use the Quick picks below, pick the  LED number that will trigger "
            "your Message, fill in your message.", wrap=True)
    for i in range(4):
        y = 100 + i * 44
        d.check(4183 + i, 177, y, 97, f"Quick Pick Row/Line{i + 1}")
        d.label(276, y + 1, 34, 8, "LED num")
        d.edit(4187 + i, 311, y - 1, 24)
        d.label(177, y + 13, 145, 8, f"Message Line/row {i + 1}: (upto char max)")
        # Wide enough for 20 of the widest letter: a message the edit accepts
        # is shown whole, with a gap to the "User Label Numbers" column.
        d.edit(4191 + i, 177, y + 23, 158, maxlen=20)
    d.label(338, 100, 95, 8, "User Label Numbers")
    for i in range(4):
        d.label(338, 115 + i * 16, 30, 8, f"Line{i + 1}#:")
        d.edit(4195 + i, 370, 113 + i * 16, 30)
    d.button(4247, 336, 182, 100, 16, "Config LCD PWM Outputs")

    # Matrix Keyboard Cfg
    d.group(445, 4, 150, 200, "Matrix Keyboard Cfg")
    d.check(4201, 452, 16, 136, "Use Matrix Keyboard")
    d.label(452, 31, 80, 8, "Number of Rows")
    d.edit(4202, 540, 29, 25)
    d.label(452, 45, 80, 8, "Number of Columns")
    d.edit(4203, 540, 43, 25)
    d.label(452, 60, 120, 8, "Row Pin Numbers")
    row_labels = ["Row 1 ", "Row 2", "Row 3", "Row 4", "Row 5", "Row 6", "Row 7", "Row 8"]
    row_ids = [4204, 4205, 4206, 4207, 4214, 4215, 4216, 4217]
    col_labels = ["Column 1 ", "Column 2 ", "Column 3", "Column 4 ",
                  "Column 5 ", "Column 6 ", "Column 7 ", "Column 8 "]
    col_ids = [4208, 4209, 4210, 4211, 4218, 4219, 4220, 4221]
    for i in range(8):
        x = 452 if i < 4 else 522
        y = 72 + (i % 4) * 14
        d.label(x, y + 2, 30, 8, row_labels[i])
        d.edit(row_ids[i], x + 32, y, 26)
    d.label(452, 130, 120, 8, "Column Pin Numbers")
    for i in range(8):
        x = 452 if i < 4 else 522
        y = 142 + (i % 4) * 14
        d.label(x, y + 2, 39, 8, col_labels[i])
        d.edit(col_ids[i], x + 40, y, 26)
    d.group(445, 208, 150, 64)
    d.check(4222, 452, 217, 136, "Use Uleds for keys")
    d.label(452, 229, 140, 8, "Map Matrix Keyboard to UserLEDs")
    d.label(452, 243, 98, 8, "Start Range for ULEDs:")
    d.edit(4212, 552, 241, 36)
    d.label(452, 257, 98, 8, "Number or ULEDs Used:")
    d.edit(4213, 552, 255, 36, readonly=True)
    d.group(445, 276, 150, 50)
    d.check(4223, 452, 285, 136, "Use Udros for Rows")
    d.label(452, 299, 98, 8, "Start Range of Udros:")
    d.edit(4224, 552, 297, 36)
    d.label(452, 313, 98, 8, "Number or Udros Used:")
    d.edit(4225, 552, 311, 36, readonly=True)
    d.button(4241, 480, 334, 80, 26, " Config \n  QuilexPendant")

    # Encoders and Encoder Mapping
    d.group(5, 290, 437, 98, "Encoders and Encoder Mapping:")
    # The check boxes and labels are as wide as their captions and the three
    # columns fill the group: a pixel parts each check, label and edit, and a
    # few pixels each edit from the next column's check box.
    for k in range(7):
        col, row = (k // 3, k % 3)
        x, y = 8 + col * 145, 303 + row * 15
        d.check(4163 + k, x, y, 96, f"Use Encoder{k + 1} Quilex:")
        d.label(x + 97, y + 1, 28, 8, "Map to:")
        d.edit(4234 + k, x + 126, y - 1, 16.5)
    d.label(12, 349, 422, 34,
            "You and Map Quilex Encoders to Vexa3 Encoders/MPGs: 0 = Encoder1 in Vexa, "
            "1 = Encoder2 in Vexa, 2 = Encoder3 in Vexa,          3 = Encoder4 in Vexa, "
            "4 = MPG1 in Vexa, 5 = MPG2 in Vexa, 6 = MPG3 in Vexa.", wrap=True)

    # Bottom row
    d.button(4029, 5, 394, 122, 14, "About Quilex Plug-in Workshop")
    d.button(4226, 131, 394, 86, 14, "About Quilex IO-55")
    d.button(4227, 221, 394, 104, 14, "About Vexa Motion Labs")
    d.button(4170, 329, 394, 72, 14, "Quilex Help Me")
    d.button(2, 481, 394, 54, 14, "Cancel")
    d.button(1, 541, 394, 54, 14, "OK", default=True)
    d.write()


def monitor():
    d = Dialog(4015, "QuilexMonitor", "Quilex1 Data Diagnostics v. 7.6 ", 233, 121)
    labels = ["1 - 8", "9 - 16", "17-24", "25 - 32", "33 - 40", "41 - 48", "49 - 56"]
    for r in range(7):
        left = r < 4
        x0 = 10 if left else 125
        y0 = 6 + (r if left else r - 4) * 26
        d.label(x0, y0, 80, 8, labels[r])
        for i in range(8):
            pin = r * 8 + i + 1
            if pin > 55:
                break
            cid = 4032 + pin if pin <= 8 else 4096 + pin
            d.radio(cid, x0 + i * 10, y0 + 10, 10, " ", indicator=True)
    d.button(1, 172, 100, 54, 14, "OK", default=True)
    d.write()


def pendant():
    d = Dialog(4027, "QuilexPendantCfg_Dlg", "QuilexPendant Config 1", 580, 287)
    d.check(4245, 10, 8, 250, "I am Using one of the  Pendant Below.")
    d.vbar(172, 22, 240)
    d.vbar(343, 22, 240)
    stock_inputs = ["Pin3  Estop", "Pin4  Axis Selector X", "Pin5  Axis Selector Y",
                    "Pin6  Axis Selector Z", "Pin7  Step x1", "Pin8  Step x10", "Pin9  Step x100"]
    for x, rid, title in [(10, 4161, "Use Stock 4 axis Pendant"), (180, 4162, "Use Stock 6 axis Pendant")]:
        d.radio(rid, x, 24, 155, title)
        d.label(x, 40, 155, 8, "MPG Inputs:")
        d.label(x + 6, 50, 149, 8, "Pin1  Channel A")
        d.label(x + 6, 59, 149, 8, "Pin2  Channel B")
        d.label(x, 73, 155, 8, "Quilex Intput Pin/Functions:")
        for i, t in enumerate(stock_inputs):
            d.label(x + 6, 83 + i * 9, 149, 8, t)
        d.label(x, 152, 155, 8, "Optional Inputs:")
        d.label(x, 210, 155, 8, "Quilex Output Pin/Function:")
        d.label(x + 6, 220, 149, 8, 'First OUTPUT pin "Jog Enabled LED"')
    d.check(4179, 16, 163, 149, "Use Pin10    Axis Selector A")
    d.check(4242, 186, 163, 149, "Use Pin10    Axis Selector A")
    d.check(4243, 186, 175, 149, "Use Pin11    Axis Selector B")
    d.check(4244, 186, 187, 149, "Use Pin12    Axis Selector C")
    x = 350
    d.radio(4163, x, 24, 160, "Use QuilexPendant")
    d.label(x, 40, 103, 8, "Quilex Intput Pin/Functions:")
    inputs = ["Pin3  Estop", "Pin4  Axis Selector X", "Pin5  Axis Selector Y", "Pin6  Axis Selector Z",
              "Pin7  Axis Selector A", "Pin8  Axis Selector B", "Pin9  Axis Selector C",
              "Pin10  Step x1", "Pin11  Step x10", "Pin12  Step x100", "Pin14  Step x1000",
              "Pin15  Cycle Start", "Pin16  Feed Hold", "Pin17  Stop", "Pin18  X Home",
              "Pin19  Y Home", "Pin20  Z Home", "Pin21  A Home", "Pin22  B Home",
              "Pin27  C Home", "Pin31  Ref ALL"]
    for i, t in enumerate(inputs):
        d.label(x + 6, 50 + i * 9, 97, 8, t)
    x2 = 456
    d.label(x2, 40, 115, 8, "MPG Inputs:")
    d.label(x2 + 6, 50, 110, 8, "Pin1  Channel A")
    d.label(x2 + 6, 59, 110, 8, "Pin2  Channel B")
    d.label(x2, 73, 115, 8, "Analog Inputs:")
    d.label(x2 + 6, 83, 115, 8, "Pin44  Spindle speed Over-ride")
    d.label(x2 + 6, 92, 115, 8, "Pin45  Feed speed Over-ride")
    d.label(x2, 106, 115, 8, "Quilex Output Pin/Function:")
    for i, t in enumerate(["Pin52  Jog Enabled LED", "Pin53  Spindle On/Off",
                           "Pin54  Coolant On/Off", "Pin55  Vacuum On/Off"]):
        d.label(x2 + 6, 116 + i * 9, 110, 8, t)
    d.label(x2, 157, 115, 8, "LCD:")
    for i in range(4):
        d.label(x2 + 6, 167 + i * 9, 110, 8, f"UserLabel {101 + i} is for Line {i + 1}")
    d.button(2, 10, 267, 54, 14, "Cancel")
    d.button(1, 516, 267, 54, 14, "OK", default=True)
    d.write()


def lcdpwm():
    d = Dialog(4028, "LCDpwmSetting_Dlg", "PWM options for LCD 1", 211, 128)
    d.group(5, 4, 77, 104)
    d.check(4179, 8, 10, 72, "Use LCD LED\nback light\ncontrol ", h=26)
    d.slider(4250, 10, 40, 18, 64, vertical=True)
    d.label(31, 40, 49, 26, "LED Back Light Brightness", wrap=True)
    d.edit(4251, 32, 70, 28)
    d.group(85, 4, 121, 68)
    d.check(4246, 89, 12, 114, "Use Text Contrast Control")
    d.edit(4249, 89, 26, 28)
    d.slider(4248, 89, 40, 113, 18, vertical=False)
    d.label(89, 60, 110, 8, "Text Contrast Control")
    d.label(85, 74, 121, 16, "If Text Contrast is used, then  Use PWM pin 21.", wrap=True)
    d.label(85, 91, 121, 16, "If LED Brightness is used, then  Use PWM pin 20.", wrap=True)
    d.button(2, 98, 110, 54, 14, "Cancel")
    d.button(1, 154, 110, 54, 14, "OK", default=True)
    d.write()


def about(number, cls, title, web_id, web_caption):
    d = Dialog(number, cls, title, 300, 200)
    d.textbox(4228, 8, 8, 200, 160)
    d.picture("logo", 215, 8, 78, 72)
    d.button(web_id, 8, 178, 135, 14, web_caption)
    d.button(1, 239, 178, 54, 14, "OK", default=True)
    d.write()


def write_all_rc(numbers):
    # The DLL takes this one file: every template and the manifest that asks
    # for the common controls of version 6 (the system's look). 2 is the
    # manifest id a DLL's activation context is made from, 24 the manifest type.
    out = ["// SPDX-License-Identifier: GPL-2.0-or-later",
           "// The dialog templates and the manifest: made by ui/templates/make_templates.py", ""]
    out += [f'#include "dialog_{n}.rc"' for n in numbers]
    out += ["", '2 24 "quilex.manifest"', ""]
    path = os.path.join(OUT, "dialogs.rc")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    print("wrote", path)
    manifest = [
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
        "<!-- The common controls of version 6: made by ui/templates/make_templates.py -->",
        '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">',
        "  <dependency>",
        "    <dependentAssembly>",
        '      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls"',
        '                        version="6.0.0.0" processorArchitecture="*"',
        '                        publicKeyToken="6595b64144ccf1df" language="*"/>',
        "    </dependentAssembly>",
        "  </dependency>",
        "</assembly>", ""]
    path = os.path.join(OUT, "quilex.manifest")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(manifest))
    print("wrote", path)


if __name__ == "__main__":
    config()
    monitor()
    pendant()
    lcdpwm()
    about(4024, "AboutAuthor_dlg", "About Quilex Plug-in Workshop", 4170, "Go To My Website")
    about(4025, "AboutHostMaker_dlg", "About Vexa Motion Labs", 4231, "Go To Vexa Motion Labs Website")
    about(4026, "AboutDeviceMaker_dlg", "About Quilex Devices", 4170, "Go To Quilex Devices Website")
    write_all_rc([4015, 4016, 4024, 4025, 4026, 4027, 4028])
