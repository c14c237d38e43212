#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (small inputs taken from
the test suites' fixtures, the examples, and the big cases: values longer than
a page, many attributes, deep trees). The corpora are committed; run this
after changing it and commit what it wrote. Inputs a target failed on are
kept there too, by hand or from here (the regress_* seeds).

Two seeds come from the targets themselves, written before this runs:
KORVO_FUZZ_FFS_SEED=fuzz/corpus/ffs/formatted build/fuzz/fuzz/korvo_fuzz_ffs
KORVO_FUZZ_EDITOR_SEED=fuzz/corpus/editor_open/saved build/fuzz/fuzz/korvo_fuzz_editor_open
(the project the editor saves; this turns it into layout, XML and link seeds)."""
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(ROOT, target, name), "wb") as f:
        f.write(data)


# ---- layout texts and XML ----------------------------------------------------------
PAGE = ('<ZRML version="1">\n'
        '<WINDOW class="" text="page" x="10" y="10" width="600" height="400">\n'
        '<WINDOW class="" text="grid" x="0" y="0" width="500" height="300" id="7">\n'
        '<WINDOW class="BUTTON" text="a" x="10" y="10" width="40" height="40" id="2" state="1"/>\n'
        '<WINDOW class="EDIT" text="b\\"q" x="60" y="10" width="80" height="20" id="3" group="1"/>\n'
        '<WINDOW class="LIST" text="l" x="10" y="60" width="100" height="80" id="4" font="tahoma"/>\n'
        '<WINDOW class="TREE" text="t" x="120" y="60" width="100" height="80" id="5"/>\n'
        '<WINDOW class="FRAME" text="f" x="230" y="60" width="100" height="80" id="6">\n'
        '<WINDOW class="CHECKBOX" text="c" x="5" y="5" width="60" height="16" id="8"/>\n'
        '<WINDOW class="COMBO" text="k" x="5" y="25" width="60" height="16" id="9"/>\n'
        '</WINDOW>\n</WINDOW>\n</WINDOW>\n</ZRML>\n')
PATH = '<WINDOW class="" text="page">\n<WINDOW class="" id="7">\n'
CLOSE = '</WINDOW>\n</WINDOW>\n'
LAYOUTS = {
    "page": PAGE,
    "copy": PAGE + PATH + '<COPY delta_x="20" delta_y="5">\n'
    '<WINDOW class="PROGRESS" text="p" x="1" y="2" width="30" height="8" id="12"/>\n</COPY>\n' + CLOSE,
    "delete": PAGE + PATH + '<DELETE>\n<WINDOW class="BUTTON" id="2"/>\n</DELETE>\n' + CLOSE,
    "setid": PAGE + PATH + '<SETID id="7">\n<WINDOW class="BUTTON" text="a" id="2"/>\n</SETID>\n' + CLOSE,
    "rename": PAGE + PATH + '<RENAME text="x\\\\y">\n<WINDOW class="EDIT" text="b\\"q"/>\n</RENAME>\n' + CLOSE,
    "broken": '<WINDOW class="" text="ok"/>\n<WINDOW class="" text="bad"></COPY>',
    "extremes": PAGE + PATH + '<COPY delta_x="2147483647" delta_y="-2147483648">\n'
    '<WINDOW class="BUTTON" text="far" x="2147483600" y="-2147483600" width="2147483647" height="-5" id="13"/>\n'
    '</COPY>\n' + CLOSE,
}
for name, text in LAYOUTS.items():
    put("layout", name, text)
XMLS = {
    "page": PAGE,
    "values": '<T a="-0x7fffffff" b="1, 2,3 4" c="-1.5" ip="192.168.1.300" mac="00:1b:ff:0a:10:99" '
              'tok="\'quoted, token\'" e="a\\"b\\\\c">content &lt;<SUB x="1"/></T>\n<T2/>',
    "setup": '<MIDITARGET type="1" local="Korvo Loopback 1" host="tablet" remote="Synth"/>\n'
             '<KBMOUSETARGET local="Mouse and Keyboard" host="t\\"ab" remote="a\\\\b"/>\n',
}
for name, text in XMLS.items():
    put("xml", name, text)

# ---- the big cases -------------------------------------------------------------------
# A record past a page (4 KB) is a region of its own in the XML pool; readers
# delete tags as they close, and the next element takes records again.
LONG = "x" * 5000
LONG_SCRIPT = "decl s = 0; " + "s = s + 1; " * 450 + "s;"
MANY = " ".join('a%d="%d"' % (n, n) for n in range(300))
DEEP = 260  # past the layout reader's 256 open elements


def deep(open_tag, close_tag, depth):
    return open_tag * depth + close_tag * depth


# Regression: an attribute of ~5,000 bytes on a tag deleted whole, then an
# element, broke the XML pool's free lists.
put("xml", "regress_long_value", '<T v="%s"/>\n<U a="1"/>\n' % LONG)
put("xml", "long_content", '<T a="1">%s</T>\n<U/>' % ("c" * 5000))
put("xml", "many_attributes", "<T %s/>\n<T %s/>\n" % (MANY, MANY))
put("xml", "deep", deep('<T a="1">', "</T>", 300))
put("layout", "regress_long_value",
    '<WINDOW class="" text="%s" x="1" y="1" width="9" height="9"/>\n<WINDOW class="" text="b"/>\n' % LONG)
put("layout", "many_attributes", '<WINDOW class="BUTTON" text="m" %s/>\n<WINDOW class="" text="b"/>\n' % MANY)
put("layout", "deep", deep('<WINDOW class="" text="d">', "</WINDOW>", DEEP))
LONG_PROJECT = ('<ZRML>\n<PROJECT version="5400" width="640" height="480"/>\n'
                '<WINDOW class="ZARNINTERFACE" text="Long">\n'
                '<SCRIPT name="long()" script="%s" trigger_type="2"/>\n'
                '<WINDOW class="Fader" text="F" x="1" y="2" width="30" height="90"/>\n'
                '</WINDOW>\n</ZRML>\n' % LONG_SCRIPT)
# The target also pastes each input, and a pasted text is checked with its
# tags deleted as they close; cut short, the open also applies the readable
# part from the text (a whole file is applied from what its check kept).
put("editor_open", "regress_long_script", LONG_PROJECT[:LONG_PROJECT.rindex("</WINDOW>")] + '<WINDOW class="Knob" te')
put("editor_open", "deep", '<ZRML>\n<PROJECT version="5400" width="640" height="480"/>\n'
    '<WINDOW class="ZARNINTERFACE" text="Deep">\n' +
    deep('<WINDOW class="Container" text="c">', "</WINDOW>", 250) +
    "</WINDOW>\n</ZRML>\n")

# ---- scripts (fast and plain code must agree) --------------------------------------
SCRIPTS = {
    "loop": "decl i = 0, s = 0; while (i < 50) { s = s + i * 2; i = i + 1; } s;",
    "floats": "decl x = 0.5, y = 2; while (x < 40) { x = x * y + 0.25; y = y - 0.01; } {x, y};",
    "wrap": "decl i = 2147483647, j = 7; i = i + 1; j = j / 2; {i, j, i * i, 7 % -2, -7 % 2};",
    "ops": "decl a = 1, b = 6; a += 2; a *= b; a -= 1; a /= 2; a %= 4; b <<= 2; b >>= 1; b &= 3; b ^= 5; {a, b};",
    "mixed": "decl a = 1, b = 'x', c = {1, 2}, d; {a + 1, a < 2, a + b, b + 1, a * c, c * 2, c < a, d + 1};",
    "symbols": "decl i = 0; while (i < 5) { v[i] = i * i; fx[i] = i; i++; } fl = fl + 1; i1 = v; v;",
    "budget": "decl i = 0, s = 0; while (1) { s = s * 3 + i - s * 2; i = i * 1 + 1; }",
    "deep": "decl a = 1; a = a + (a + (a + (a + (a + (a + (a + (a + (a + 1)))))))); a;",
    "call": "decl i = 0, s = 0; while (i < 30) { s += f(i); i++; } s;\n@@\nreturn x * x + 1;",
    "recurse": "f(0);\n@@\nreturn x < 20 ? f(x + 1) + 1 : 100;",
    "call_args": "decl i, s = 0, t = 0.5, a = {1, 2}; for (i = 0; i < 20; i++) { s = s + f(i, 2, t); "
                 "s = s - f(a, i, 3); t = f(t, -1, i) * 0.5; } {s, t};\n@@\nf(x, y, z)\nreturn x * y + z;",
    "append": "decl a = {'x', 2}, i, k = 3; a = 1; for (i = 0; i < 20; i++) { a[i] = i * k; a[i + 30] = i; "
              "a[i % 5 + 250] = k - i; } a[a] = 7; {a, sumof(a)};",
}
for name, text in SCRIPTS.items():
    put("script", name, text)


# ---- daemon datagrams ------------------------------------------------------------
def s(text):
    b = text.encode("latin-1") + b"\0"
    return b + b"\0" * (-len(b) % 4)


def i(v):
    return struct.pack(">i", v)


def h(v):
    return struct.pack(">q", v)


def blob(b):
    return i(len(b)) + b + b"\0" * (-len(b) % 4)


def bundle(*elements):
    return s("#bundle") + i(0) + i(0) + b"".join(i(len(e)) + e for e in elements)


def record(t, b):
    return h(t) + i(len(b)) + b


def datagrams(*items):
    """(control, packet) pairs as the daemon target reads them."""
    return b"".join(bytes([c]) + struct.pack(">H", len(p)) + p for c, p in items)


HELLO = s("/hostname") + s(",siii") + s("tablet") + i(5400) + i(0) + i(-1)
CONNECT = s("/midi/out") + s(",iss") + i(77) + i(0) + s("Korvo Loopback 1") + s("Synth")
put("daemon", "discovery", datagrams((0, s("/hostname")), (0, s("/korvo")), (4, HELLO), (0x14, s("/hostname"))))
put("daemon", "connect_and_data", datagrams(
    (0, HELLO), (0, CONNECT), (0, s("/midi/out") + s(",ii") + i(77) + i(1)),
    (8, s("/midi/out") + s(",ib") + i(77) + blob(b"\x90\x3c\x64")),
    (0, s("/midi/out") + s(",ihb") + i(77) + h(1000000) + blob(record(1200000, b"\x90\x3c\x64") + record(0, b"\xf8"))),
    (0x84, s("/midi/in") + s(",i") + i(77))))
put("daemon", "sync", datagrams(
    (1, HELLO), (1, s("/sync") + s(",h") + h(100)),
    (1, s("/sync") + s(",hhhh") + h(100) + h(5000) + h(5010) + h(5400)),
    (1, s("/sync") + s(",hhh") + h(1) + h(2) + h(3))))
put("daemon", "bundle", datagrams(
    (2, bundle(HELLO, s("/kbms/out") + s(",iss") + i(5) + i(0) + s("Mouse and Keyboard") + s("pad"),
               s("/kbms/out") + s(",ib") + i(5) + blob(struct.pack(">iii", 0, 10, 20))))))
SAME_HOST = s("/korvo") + s(",siii") + s("studio") + i(1) + i(0) + i(9100)
put("daemon", "same_host", datagrams(
    (0, SAME_HOST), (0, s("/sync") + s(",h") + h(-(2 ** 63))), (0x10, s("/sync") + s(",h") + h(2 ** 63 - 1)),
    (0, CONNECT), (0, s("/midi/out") + s(",ihb") + i(77) + h(-(2 ** 63)) + blob(record(2 ** 63 - 1, b"\x90\x3c\x64")))))
put("daemon", "lists", datagrams(
    (0, HELLO), (0, s("/midi/in") + s(",s") + s("list")), (0, s("/midi/out") + s(",sss") + s("a") + s("b") + s("c")),
    (3, s("/disconnect"))))


# ---- PNG -------------------------------------------------------------------------
def chunk(kind, body, length=None):
    n = len(body) if length is None else length
    return struct.pack(">I", n) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(w, h_, colour, depth, rows, extra=b"", interlace=0, plte=b"", trns=b""):
    raw = b"".join(b"\0" + r for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h_, depth, colour, 0, 0, interlace))
    if plte:
        out += chunk(b"PLTE", plte)
    if trns:
        out += chunk(b"tRNS", trns)
    return out + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


put("png", "rgb", png(2, 2, 2, 8, [b"\x01\x02\x03\x04\x05\x06", b"\x07\x08\x09\x0a\x0b\x0c"]))
put("png", "rgba16", png(1, 1, 6, 16, [b"\x12\x34\x56\x78\x9a\xbc\xde\xf0"]))
put("png", "palette", png(3, 1, 3, 2, [b"\x1b"], plte=b"\xff\0\0\0\xff\0\0\0\xff", trns=b"\x80"))
put("png", "grey_interlaced", png(9, 9, 0, 4, [bytes([0x5a] * 5)] * 9, interlace=1))
# 41 bytes declaring an 805 MB sPLT chunk: must be refused without that allocation.
put("png", "splt_huge", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
    + struct.pack(">I", 0x30000009) + b"sPLT")
put("png", "splt", png(1, 1, 4, 8, [b"\x10\x20"], extra=chunk(b"sPLT", b"p\0\x08\x01\x02\x03\x04\0\x05")))


# ---- FONTDATA ----------------------------------------------------------------------
def font(fmt, unit, header):
    hdr = struct.pack("<HHHh", 8, 8, fmt, 0) + b"\0" * 16
    glyphs = bytearray(224 * 8)
    cov = bytearray()
    for ch, (w, h_) in {ord("A"): (2, 2), ord("g"): (3, 1), ord(" "): (0, 0)}.items():
        g = (ch - 32) * 8
        glyphs[g:g + 8] = bytes([0, 1, w, h_, w + 1]) + struct.pack("<I", len(cov) // unit)[:3]
        for row in range(h_):
            if header == 1:
                cov += bytes([w, 0])  # count, first (8000)
            elif header == 2:
                cov += struct.pack("<H", 0 | w << 8)
            else:
                cov += struct.pack("<I", 0 | w << 8)
            cov += bytes(range(0x40, 0x40 + w * unit))
        while len(cov) % unit:
            cov += b"\0"
    return hdr + bytes(glyphs) + bytes(cov)


put("fontdata", "f8800", font(0x8800, 2, 2))
put("fontdata", "f8000", font(0x8000, 1, 1))
put("fontdata", "f8888", font(0x8888, 4, 4))

# ---- settings files (also read as "Setup" texts) -----------------------------------
put("settings", "daemon",
    "Window binary 3200000032000000800200009001000\n".replace("9001000\n", "90010000\n") +
    "Setup text <MIDITARGET type=\"1\" local=\"Korvo Loopback 1\" host=\"tablet\" remote=\"Synth\"/>\\x0A"
    "<KBMOUSETARGET local=\"Mouse and Keyboard\" host=\"t\\\\ab\" remote=\"pad\"/>\\x0A\n"
    "Launch number 1\n")
put("settings", "setup_text", XMLS["setup"])
put("settings", "odd", "bad line\nName\\x20x text a\\x\nN number 99999999999\nB binary 0\n")

# ---- surface OSC datagrams -----------------------------------------------------------
def osc_records(*datagrams_):
    return b"".join(struct.pack(">H", len(d)) + d for d in datagrams_)


def f(v):
    return struct.pack(">f", v)


put("osc", "values", osc_records(
    s("/F/x") + s(",f") + f(0.5),
    s("/v") + s(",ifsh") + i(1) + f(2.0) + s("x") + h(3),
    s("/M/x") + s(",ff") + f(0.25) + f(0.75),
    s("/S/x") + s(",iii") + i(1) + i(0) + i(1)))
put("osc", "bundle", osc_records(
    bundle(s("/v") + s(",i") + i(5), s("/F/x") + s(",f") + f(1.0))))
put("osc", "interface", osc_records(s("/interface") + s(",s") + s("Page"), s("/interface") + s(",i") + i(0)))
put("osc", "attributes", osc_records(s("/F/@color") + s(",i") + i(3), s("/M/@nbr") + s(",i") + i(4)))
# The custom addresses and onOSC scripts of fuzz/surface.cpp's project.
put("osc", "custom", osc_records(
    s("/knob/turn") + s(",f") + f(0.25),
    s("/balls/y") + s(",fff") + f(0.1) + f(0.5) + f(0.9),
    s("/custom/w") + s(",is") + i(7) + s("seven"),
    s("/custom/script") + s(",i") + i(1)))
put("osc", "scripts", osc_records(
    s("/hit") + s(",ii") + i(60) + i(100),
    s("/hit") + s(",iiii") + i(10) + i(20) + i(90) + i(50),
    s("/T") + s(",ss") + s("@content") + s("hello"),
    s("/B") + s(",siiii") + s("@rect") + i(5) + i(5) + i(80) + i(40)))
put("osc", "pages", osc_records(
    s("/interface") + s(",s") + s("Second"), s("/F2/x") + s(",f") + f(0.5),
    s("/interface") + s(",s") + s("Page"), s("/Box") + s(",si") + s("@color") + i(1)))


# ---- device link streams (frames as a device sends them) -----------------------------
def frame(text):
    b = text.encode("latin-1")
    p = (len(b) + 4) & ~3
    return struct.pack(">I", p + 16) + b"/zrml\0\0\0,b\0\0" + struct.pack(">I", len(b)) + b + b"\0" * (p - len(b))


def frame_s(text):
    body = b"/zrml\0\0\0,s\0\0" + text.encode("latin-1") + b"\0"
    return struct.pack(">I", len(body)) + body


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
for name in sorted(os.listdir(EXAMPLES)):
    if name.endswith(".zrml"):
        with open(os.path.join(EXAMPLES, name), "rb") as e:
            text = e.read()
        put("editor_open", name[:-5], text)
        put("link", name[:-5], frame(text.decode("latin-1")))
# What the editor saves of the project fuzz/surface.cpp builds (every kind of
# object, ~45 KB), as a device's download; its first 16 KB (whole lines, the
# readers close what is left open) as a layout text and XML.
SAVED = os.path.join(ROOT, "editor_open", "saved")
if os.path.exists(SAVED):
    with open(SAVED, "rb") as e:
        text = e.read().decode("latin-1")
    put("link", "saved", frame(text))
    head = text[:text.rindex("\n", 0, 16384) + 1]
    put("layout", "saved_head", head)
    put("xml", "saved_head", head)
put("link", "regress_long_script", frame(LONG_PROJECT))
put("editor_open", "crlf", PAGE.replace("\n", "\r\n"))
put("editor_open", "old_version", '<ZRML>\n<PROJECT version="1700" width="640" height="480"/>\n'
    '<WINDOW class="ZARNINTERFACE" text="Old">\n<WINDOW class="Fader" text="F" x="1" y="2" width="30" height="90">\n'
    '<PARAM name="x=" value="0.5" send="1" osc_message="/f"/>\n</WINDOW>\n'
    '<SCRIPT name="s" trigger_type="2" flag="9" osc_message="/s" script="F.x = OSC_ARGS[0];"/>\n</WINDOW>\n</ZRML>\n')
put("link", "requests", b"\0\0\0\0" + frame("<DOWNLOAD/>") + frame('<OSC request="1"/>') +
    frame('<OSC target="3" ip="10.0.0.9" port="9000"/><OSC target="3" hostname="h"/>') + frame('<SYNCHRO mode="1"/>'))
put("link", "edits", frame('<WINDOW class="ZARNINTERFACE" text="Page"><WINDOW class="Fader" text="F" x="30"/>'
                           '<VARIABLE name="late=" value="1" send="1" midi_target="0" midi_message="0xB0,0xB0,20,20"/>'
                           '</WINDOW>') +
    frame_s('<WINDOW class="ZARNINTERFACE" text="Page"><DELETE><WINDOW class="Knob" text="K"/></DELETE></WINDOW>') +
    frame('<RESET/><PROJECT version="5400" width="640" height="480"/>'))
# Names past their room, renamed and made (a page, a Tab, a last character of
# two bytes): each is answered with a RENAME to the name kept.
put("link", "long_names", frame('<RENAME text="' + "r" * 40 + '"><WINDOW class="ZARNINTERFACE" text="Page"/></RENAME>') +
    frame('<WINDOW class="ZARNINTERFACE" text="' + "r" * 31 + '"><WINDOW class="Knob" text="K2" x="5"/></WINDOW>') +
    frame('<WINDOW class="ZARNINTERFACE" text="' + "m" * 30 + '\xc3\xa9"><WINDOW class="Container" text="C" tabbar="1" '
          'meta="1"><WINDOW class="Tab" text="' + "t" * 40 + '"/></WINDOW></WINDOW>'))
BAD = frame('<VARIABLE name="k0=" value="1"/>')
put("link", "bad_frames", struct.pack(">I", 8) + b"/zrml\0\0\0" + struct.pack(">I", 16) + b"/abc\0\0\0\0,b\0\0\0\0\0\0" +
    BAD[:16] + struct.pack(">I", 4000) + BAD[20:] + frame('<VARIABLE name="k2=" value="2"/>'))
put("link", "oversized", struct.pack(">I", 0x7FFFFFFF) + b"/zrml")
# Attribute writes by the object's path: geometry from the network, held to the page.
put("osc", "rect", osc_records(
    s("/M") + s(",siiii") + s("@rect") + i(5) + i(6) + i(4000) + i(4000),
    s("/S") + s(",siiii") + s("@rect") + i(0x7FFFFFFF) + i(-0x7FFFFFFF) + i(0x7FFFFFFF) + i(0x7FFFFFFF),
    s("/F") + s(",si") + s("@color") + i(3)))
