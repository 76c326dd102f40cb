#!/usr/bin/env python3
"""Makes the seed corpus of each fuzz target, and the dictionaries, from the
project's own test tables and fixtures: the string literals of the test
suites (JSON texts, sheet and document XML, CSV and text bytes), wrapped where
a target needs a whole file. Seeds are named seed-<hash>; inputs that found a
fault are kept beside them as found-<what> and are never touched here.

Run from anywhere: fuzz/make_corpus.py. Writes fuzz/corpus/<target>/ and
fuzz/<target>.dict."""

import hashlib
import json
import re
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
MAX_SEEDS = 60
MAX_SEED_BYTES = 8192


def decode_escapes(body):
    """The bytes of a C++ string literal's body (ordinary, not raw)."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11, "?": 63}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif n in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif n in "uU":
            width = 4 if n == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8", "surrogatepass")
            i += 2 + width
        else:
            out.append(simple.get(n, ord(n)))
            i += 2
    return bytes(out)


def literals(path):
    """The string literals of a C++ file, adjacent ones joined, as bytes."""
    text = path.read_text(encoding="utf-8", errors="replace")
    found, current, i, last_end = [], None, 0, 0
    token = re.compile(r'//[^\n]*|/\*.*?\*/|(?:u8)?R"([^(\s]*)\(|(?:u8)?"|\'(?:\\.|[^\\\'])*\'', re.S)
    while True:
        m = token.search(text, i)
        if not m:
            break
        start = m.start()
        if current is not None and text[last_end:start].strip():
            found.append(current)
            current = None
        t = m.group(0)
        if t.startswith("/") or t.startswith("'"):
            i = m.end()
            if current is not None and t.startswith("'"):
                found.append(current)
                current = None
            continue
        if "R\"" in t:
            close = ")" + m.group(1) + '"'
            end = text.index(close, m.end())
            value = text[m.end():end].encode()
            i = end + len(close)
        else:
            j = m.end()
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            value = decode_escapes(text[m.end():j])
            i = j + 1
        current = value if current is None else current + value
        last_end = i
    if current is not None:
        found.append(current)
    return found


def from_tests(*patterns):
    out = []
    for pattern in patterns:
        for path in sorted(ROOT.glob(pattern)):
            out += literals(path)
    return out


def is_json(b):
    try:
        json.loads(b.decode("utf-8"))
        return True
    except (ValueError, UnicodeDecodeError):
        return False


# ---- the wrappers of whole files ----

NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PNS = "http://schemas.openxmlformats.org/package/2006/relationships"


def parts(*members):
    return b"".join(b"=== " + name.encode() + b"\n" + body + b"\n" for name, body in members)


def xlsx(sheet_data, shared=b"", styles=b""):
    return parts(
        ("_rels/.rels", f'<Relationships xmlns="{PNS}"><Relationship Id="rId1" Type="{RNS}/officeDocument" '
         'Target="xl/workbook.xml"/></Relationships>'.encode()),
        ("xl/workbook.xml", f'<workbook xmlns="{NS}" xmlns:r="{RNS}"><workbookPr/><sheets>'
         '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'.encode()),
        ("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PNS}"><Relationship Id="rId1" '
         f'Type="{RNS}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rIdS" '
         f'Type="{RNS}/sharedStrings" Target="sharedStrings.xml"/></Relationships>'.encode()),
        ("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{NS}"><sheetData>'.encode() + sheet_data +
         b"</sheetData></worksheet>"),
        ("xl/sharedStrings.xml", f'<sst xmlns="{NS}">'.encode() + (shared or b"<si><t>a</t></si>") + b"</sst>"),
        ("xl/styles.xml", f'<styleSheet xmlns="{NS}">'.encode() + (styles or
         b'<numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
         b'<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs>') + b"</styleSheet>"),
    )


def ods(tables):
    return parts(
        ("mimetype", b"application/vnd.oasis.opendocument.spreadsheet"),
        ("content.xml", b'<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
         b'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
         b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>' +
         tables + b"</office:spreadsheet></office:body></office:document-content>"),
    )


def docx(body):
    if b"<w:document" not in body:
        body = b'<w:document xmlns:w="w"><w:body>' + body + b"</w:body></w:document>"
    return parts(("word/document.xml", body))


def pptx(slide):
    if b"<p:sld" not in slide:
        slide = b'<p:sld xmlns:a="a" xmlns:p="p">' + slide + b"</p:sld>"
    return parts(("ppt/slides/slide1.xml", slide), ("ppt/slides/slide2.xml", slide))


def frame(header, payload=b""):
    return struct.pack("<I", len(header)) + header + struct.pack("<Q", len(payload)) + payload


def table_bytes(rows):
    """A sheet as the reader sends it back (convert/table_wire.cpp)."""
    out = struct.pack("<I", 1) + struct.pack("<I", 6) + b"Sheet1" + struct.pack("<I", len(rows))
    for row in rows:
        out += struct.pack("<I", len(row))
        for cell in row:
            if cell is None:
                out += b"\x00"
            elif isinstance(cell, bool):
                out += b"\x03" + (b"\x01" if cell else b"\x00")
            elif isinstance(cell, float):
                out += b"\x01" + struct.pack("<d", cell)
            else:
                out += b"\x02" + struct.pack("<I", len(cell)) + cell
    return out


# ---- the targets ----

def seeds():
    json_texts = [b for b in from_tests("tests/common/json_reader_*_test.cpp", "tests/store/settings/*_test.cpp",
                                        "tests/app/report*_test.cpp")
                  if b.lstrip()[:1] in (b"{", b"[")]
    mcp = [b for b in from_tests("tests/mcp/*_test.cpp") if b.lstrip()[:1] in (b"{", b"[") and is_json(b)]
    args = [b for b in from_tests("tests/commands/*_test.cpp", "tests/store/settings/settings_args_test.cpp")
            if b.lstrip()[:1] == b"{" and is_json(b)]
    text = from_tests("tests/extract/text_decode_test.cpp", "tests/common/utf8_test.cpp",
                      "tests/common/unicode_test.cpp")
    csv = [b for b in from_tests("tests/convert/table*_test.cpp", "tests/extract/extract_test.cpp")
           if b"\n" in b and any(d in b for d in (b",", b";", b"\t"))]
    sheet_xml = from_tests("tests/extract/workbook*_test.cpp", "tests/convert/table*_test.cpp",
                           "tests/convert/xlsx_test.cpp")
    office = from_tests("tests/extract/office_text_test.cpp", "tests/convert/convert_file_test.cpp")

    out = {
        "json_record": json_texts,
        "command_args": args + [b'{"id":1}', b'{"settings":{}}', b'{"paths":["/a"],"format":"pdf"}'],
        "mcp_json": mcp + [b"\n".join(mcp[:4])],
        "text_decode": text + [b"\xef\xbb\xbfA", b"\xff\xfeA\x00", b"\xfe\xff\x00A", b"\xff\xfe\x00\xd8"],
        "csv": csv + [b'a,b\n"c ""d""",1\n', b"x;y;z\r\n1;2;3", b"\t\tq\n"],
        "workbook": [xlsx(b) for b in sheet_xml if b"<row" in b or b"<c " in b] +
                    [ods(b) for b in sheet_xml if b"<table:table" in b] +
                    [xlsx(b'<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45356</v></c></row>')],
        "office_text": [docx(b) for b in office if b"<w:" in b] + [pptx(b) for b in office if b"<a:" in b],
        "reader_protocol": [frame(h) for h in from_tests("tests/extract/reader_*_test.cpp", "tests/convert/*_test.cpp")
                            if h.lstrip()[:1] == b"{" and is_json(h)] +
                           [frame(b'{"ok":true,"result":{}}', table_bytes([[b"a", 1.5, True, None], [b"b"]])),
                            frame(b'{"op":"extract","params":{},"path":"/docs/a.pdf"}'),
                            frame(b'{"ok":false,"message":"damaged"}', b"\x00text"),
                            table_bytes([[b"x", 2.0], []])],
    }
    return out


JSON_WORDS = ["true", "false", "null", "{", "}", "[", "]", ":", ",", '"', "\\u", "\\ud83d\\ude00", "1e400", "-0",
              "0.45", "4294967296"]


def quoted_names(*files):
    names = set()
    for f in files:
        names |= set(re.findall(r'"([a-zA-Z][a-zA-Z0-9]*)"', (ROOT / f).read_text()))
    return sorted(names)


def dictionaries():
    record_keys = quoted_names("src/store/settings.h", "src/store/settings.cpp", "src/store/naming_rules.cpp")
    arg_keys = quoted_names("src/commands/arguments.cpp")
    rpc_keys = ["jsonrpc", "2.0", "id", "method", "params", "result", "error", "initialize", "tools/call",
                "tools/list", "notifications/initialized", "protocolVersion", "name", "arguments"]
    xml = ["<row", "</row>", "<c ", "</c>", "<v>", "</v>", "<is>", "<t>", "</t>", "<si>", "r=\"", "t=\"s\"",
           "t=\"b\"", "t=\"e\"", "t=\"str\"", "t=\"inlineStr\"", "t=\"d\"", "s=\"1\"", "numFmtId=\"", "formatCode=\"",
           "<xf ", "<cellXfs>", "<numFmt ", "<sheet ", "r:id=\"", "Target=\"", "<Relationship ", "date1904=\"1\"",
           "<table:table ", "<table:table-row", "<table:table-cell", "table:number-columns-repeated=\"",
           "table:number-rows-repeated=\"", "office:value-type=\"", "office:value=\"", "office:date-value=\"",
           "<text:p>", "&amp;", "&#x", "&#", "<![CDATA[", "<!--", "=== xl/worksheets/sheet1.xml\n",
           "=== xl/sharedStrings.xml\n", "=== xl/styles.xml\n", "=== content.xml\n"]
    office_words = ["<w:p>", "</w:p>", "<w:r>", "<w:t>", "</w:t>", "<w:t ", "<w:tab/>", "<w:br/>", "<a:p>",
                    "</a:p>", "<a:t>", "</a:t>", "xml:space=\"preserve\"", "&amp;", "&lt;", "&gt;", "&quot;",
                    "&apos;", "&#", "&#x", "&#0;", "&#xD800;", "&#x10FFFF;", "=== word/document.xml\n",
                    "=== ppt/slides/slide1.xml\n"]
    return {
        "json_record": JSON_WORDS + record_keys,
        "command_args": JSON_WORDS + arg_keys + record_keys,
        "mcp_json": JSON_WORDS + rpc_keys + ["\r\n", "\n", "\\u2028", "\u2028"],
        "workbook": xml,
        "office_text": office_words,
        "reader_protocol": JSON_WORDS + ["op", "path", "path_hex", "params", "ok", "result", "message",
                                         "\x00\x00\x00\x00", "\xff\xff\xff\xff"],
        "csv": [",", ";", "\t", '"', '""', "\r\n", "\n", "\xef\xbb\xbf", "\xff\xfe", "1.5", "-0", "007",
                "123456789012345", "1e5", "TRUE"],
    }


def escape_dict(word):
    out = ""
    for b in word.encode("utf-8"):
        out += chr(b) if 32 <= b < 127 and chr(b) not in '"\\' else f"\\x{b:02X}"
    return out


def main():
    for target, items in seeds().items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed-*"):
            old.unlink()
        kept = {}
        for item in items:
            if 0 < len(item) <= MAX_SEED_BYTES:
                kept.setdefault(hashlib.sha1(item).hexdigest()[:16], item)
        for name, item in list(kept.items())[:MAX_SEEDS]:
            (folder / f"seed-{name}").write_bytes(item)
        print(f"{target}: {min(len(kept), MAX_SEEDS)} seeds")
    for target, words in dictionaries().items():
        lines = [f'"{escape_dict(w)}"' for w in dict.fromkeys(words)]
        (ROOT / "fuzz" / f"{target}.dict").write_text(
            "# Made by fuzz/make_corpus.py: the format's keywords.\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
