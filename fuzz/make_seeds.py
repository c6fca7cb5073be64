#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/seeds/<target>/ from the sample documents'
XML (samples/), the extractor fixtures (tests/data/, when present), the
edge cases the unit tests pin down, and small archives written by 7z. Rerun it after changing those; the output
is committed so that CI needs no Python for the replay tests."""

import hashlib
import os
import pathlib
import struct
import subprocess
import tempfile

here = pathlib.Path(__file__).resolve().parent
root = here.parent


def members(kind):
    """The sample's members in the order 7-Zip writes them for the plug-in."""
    order = {
        "docx": ["word/document.xml", "word/footer1.xml"],
        "xlsx": ["xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"],
        "pptx": ["ppt/slides/slide1.xml"],
        "odt": ["content.xml", "styles.xml"],
    }[kind]
    return b"".join((root / "samples" / kind / m).read_bytes() for m in order)


def fixtures(suffixes):
    data = root / "tests" / "data"
    if not data.is_dir():
        return []
    return [p.read_bytes() for p in sorted(data.rglob("*")) if p.is_file() and p.suffix in suffixes]


markup_cases = [
    b"a<b>c</b>d", b"a<!--x-->b", b"<B CLASS=x>", b"<a X=1 x=2>", b"<a b c=1>", b"<a b=>",
    b"<br/><br /><br/ ><x a=1/>", b'<x a="1"/><x a="1" />', b"</ P ></>",
    b"<script>if(a<b)c();</script><b>", b"<script/><p>x</p>", b"<!-- a > b -->c", b"<!-- a > b",
    b"t<!--", b"<!-->", b"a<!--htdig_noindex-->b<!--/htdig_noindex-->c", b"a<!--htdig_noindex-->b",
    b"a<!--UdmComment-->b<!--/UdmComment-->c", b"<![CDATA[x&amp;y]]>", b"<![CDATA[]]>", b"<![CDATA[x",
    b"<!DOCTYPE html>z", b"<!DOCTYPE html", b"<?php x ?>y", b"<?a>b?>c", b"<?>z",
    b'<?xml version="1.0" encoding="UTF-16"?><a>\x00h\x00i</a>', b"<?xml version='1.0'?><p>x</p>",
    b'\xef\xbb\xbf<?xml version="1.0" encoding="iso-8859-1"?>\xe9', b"<a b='unterminated>text",
    b'<a b="x"c="y">', b"x<3 a < b <", b"&amp;&lt;&#65;&#x42;&#0;&#;", b"<p>\x00\xff\xfe</p>",
]

entity_cases = [
    b"1 &lt; 2 &gt; 0", b"&amp;amp;", b"&amp", b"&copy 2024", b"&copy2024;", b"&AMP;", b"&apos;",
    b"&; and & alone", b"&#65;&#x42;&#X43;", b"&#x41g", b"&#0; &#; &#x;", b"&#150;", b"&nbsp;",
    b"&#xD800;", b"&#x1FFFFF;", b"&#x200000;x", b"&#x200000;&amp;", b"&#99999999999;",
    b"&thetasym;&alefsym;&ne;&or;", b"&#x100000041;", b"&#0000000065;&&&#x;;", b"&#x200000;",
]

# charset_fuzz: a first byte below 0x80 picks a listed name; 0x80 | n takes an
# n-byte name from what follows.
charset_cases = [
    b"\x00\xff\xfe\x41\x00", b"\x01\xe9", b"\x03\xff\xfe\x41\x00\x42\x00", b"\x03\xfe\xff\x00\x41",
    b"\x03\x00\x41\x00\x42", b"\x03\xfe\xff\x00", b"\x04\xff\xfe\x41\x00", b"\x05\x00\x41\x00",
    b"\x09\xe9\x00", b"\x04\x3d\xd8\x00\xde", b"\x05\xd8\x3d\x00\x41", b"\x05\xd8\x3d\xd8\x3d\xde\x00",
    b"\x05\xde\x00", b"\x0c\x41\xe9", b"\x0d\xff", b"\x0e\xa0", b"\x12\xe9", b"\x18\xe9",
    b"\x86utf-16\xff\xfe\x41\x00", b"\x89UCS_2Be\x00\x41\x00", b"\x8aiso_8859 1\xe9",
    b"\x88utf 16LE\x41\x00\x00\xd8",
]

html_cases = [
    b"\x00<p>Hello</p><p>World</p>", b"\x00a<b>b</b>c<br>d", b"\x00<script>x</script><style>y</style>z",
    b"\x00<title>  Two   words </title>body",
    b'\x00<meta name="DESCRIPTION" content="a &amp; b"><meta name=description content=second>',
    b'\x00<meta name=keywords content=a><meta name=keywords content=b><meta name=keywords content="">',
    b'\x00<meta name=robots content="NOINDEX">after', b'\x08<meta name=robots content="none">after',
    b'\x00<meta http-equiv=Content-Type content="text/html; charset=ISO-8859-1">',
    b'\x00<meta http-equiv="content-type" content="text/html; charset=utf-8">x',
    b'\x00<meta http-equiv=content-type content=\'text/html; charset="a\\"b"\'>',
    b"\x01<meta charset=UTF-8>", b"\x00<meta charset=utf-8><meta name=author content=me>",
    b"\x02<p>\x00h\x00i</p>", b"\x00<yak>a</yak><zz>b<h1>c</h1><hr>d",
]

extra_xml = [
    b"<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p><w:t> x</w:t><w:t/>y",
    b'<c r="A1"><v>42</v></c><c r="B1"/><c/><t>shared</t><a:t>Title</a:t><a:t>Sub</a:t>',
    b"<style>s</style><title>t</title><meta>m</meta>\r\n\t text",
    b'<worksheet><c t="s"><v>1</v></c><c><f>SUM(A1)</f><v>2</v></c><c t="s"><v>0</v></c><c t="s"><v>9</v></c>'
    b'</worksheet><sst><si><t>x</t></si><si><r><t>y</t></r><rPh><t>z</t></rPh></si></sst>'
    b'<workbook><sheet name="A &amp; B"/><definedName>A!$1</definedName></workbook>',
    b'<oddHeader>&amp;L&amp;"Arial,Bold"&amp;14Left&amp;CPage &amp;P&amp;R&amp;KFF0000x&amp;&amp;y</oddHeader>',
    b"<w:document><w:t>a</w:t><w:instrText>PAGE</w:instrText><w:delText/><m:t>b</m:t><w:moveFrom><w:t>c"
    b"</w:t></w:moveFrom><wp:posOffset>1</wp:posOffset><mc:AlternateContent><mc:Choice><w:t>d</w:t>"
    b"</mc:Choice><mc:Fallback><w:t>d</w:t></mc:Fallback></mc:AlternateContent><w:instrText>x<w:hdr>e",
]

extra_odf = [
    b"<office:body><text:p>One</text:p><text:p>Two</text:p></office:body>",
    b'<office:body><text:p>a<text:s/>b<text:s text:c="2"/>c</text:p><text:p/><text:h>T</text:h></office:body>',
    b'<style:style style:master-page-name="Standard"/><style:master-page style:name="Standard">'
    b"<text:p>Footer</text:p></style:master-page><style:style style:master-page-name=\"\"/>",
    b"<office:body><text:tracked-changes><text:changed-region><text:deletion><office:change-info>"
    b"<dc:creator>A</dc:creator><dc:date>2015</dc:date></office:change-info><text:p>gone</text:p></text:deletion>"
    b"</text:changed-region></text:tracked-changes><text:p>x<office:annotation><dc:creator>R</dc:creator>"
    b"<dc:date>2024</dc:date><text:p>C</text:p></office:annotation><text:ruby><text:ruby-base>B</text:ruby-base>"
    b"<text:ruby-text>r</text:ruby-text></text:ruby></text:p></office:body>",
    b"<office:body><presentation:notes><draw:frame><text:p><text:page-number>&lt;number&gt;</text:page-number>"
    b"</text:p></draw:frame></presentation:notes></office:body><style:master-page style:name=\"S\"><draw:frame>"
    b"<text:page-number>&lt;number&gt;</text:page-number></draw:frame><text:page-number>1</text:page-number>"
    b"</style:master-page>",
]

# The property members, which only the extractors tell apart.
property_xml = [
    b"<w:t>a</w:t><cp:coreProperties><dc:title> T &amp; t </dc:title><dc:creator>A</dc:creator>"
    b"<cp:lastModifiedBy>B</cp:lastModifiedBy><cp:keywords>k; l,m</cp:keywords>"
    b'<dcterms:created xsi:type="x">2024-02-29T13:45:30.5+01:00</dcterms:created><dcterms:modified x="1"/>'
    b"</cp:coreProperties><w:t>b</w:t>",
    b'<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
    b"<Pages>3</Pages><Slides>x</Slides><Company>C</Company><vt:lpstr>v</vt:lpstr></Properties>"
    b'<ap:Properties xmlns:ap="urn:other"><ap:Pages>1</ap:Pages></ap:Properties><coreProperties a="1"/>t',
]

property_odf = [
    b'<office:body><text:p>x</text:p><office:document-meta><office:meta><dc:title>T</dc:title>'
    b"<meta:initial-creator>A</meta:initial-creator><dc:creator>B</dc:creator><meta:keyword>k</meta:keyword>"
    b'<meta:creation-date>2024-01-01</meta:creation-date><meta:document-statistic meta:page-count="2"/>'
    b"</office:meta></office:document-meta><text:p>y</text:p></office:body>",
    b'<style:master-page style:name="S" style:page-layout-name="p"/>\n<office:document-meta/>z',
]


def write(target, cases):
    folder = here / "seeds" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for data in cases:
        (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


ooxml = [members(k) for k in ("docx", "xlsx", "pptx")] + fixtures({".xml"}) + extra_xml
odf = [members("odt")] + fixtures({".xml"}) + extra_odf
write("markup_fuzz", [bytes([i % 7, i % 8]) + c for i, c in enumerate(markup_cases + ooxml + odf)])
write("entities_fuzz", entity_cases)
write("charset_fuzz", charset_cases)
write("xml_parser_fuzz", ooxml + markup_cases + property_xml)
write("open_doc_fuzz", odf + markup_cases + property_odf)
write("my_html_fuzz", html_cases + [b"\x00" + c for c in markup_cases] + fixtures({".html", ".htm"}))


def seven_zip_archives():
    """Small archives as 7z writes them: deflated, stored, with data
    descriptors (written to a pipe), and with ZIP64 local headers (a member
    of unknown size, from standard input, to a pipe)."""
    members = {
        "[Content_Types].xml": b"<Types/>",
        "word/document.xml": b"<w:document><w:body><w:p><w:r><w:t>Hello seed</w:t></w:r></w:p></w:body></w:document>",
        "word/footer1.xml": b"<w:ftr><w:p><w:t>foot</w:t></w:p></w:ftr>",
        "ppt/slides/slide1.xml": b"<p:sld><a:t>slide</a:t></p:sld>",
        "content.xml": b"<office:document-content><text:p>odt</text:p></office:document-content>",
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in members.items():
            path = pathlib.Path(tmp, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
        for path in pathlib.Path(tmp).rglob("*"):
            os.utime(path, (1577836800, 1577836800))  # fixed times: the same bytes on every run
        run = dict(cwd=tmp, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

        def to_file(switch, *files):
            subprocess.run(["7z", "a", "-tzip", switch, "out.zip", *files], **run)
            return pathlib.Path(tmp, "out.zip").read_bytes()

        yield to_file("-mm=Deflate", "[Content_Types].xml", "word", "ppt")
        os.unlink(pathlib.Path(tmp, "out.zip"))
        yield to_file("-mx0", "content.xml", "word/document.xml", "word/footer1.xml")
        yield subprocess.run(["7z", "a", "-tzip", "-so", "x.zip", "word/document.xml", "content.xml"], **run).stdout
        yield with_fixed_times(subprocess.run(["7z", "a", "-tzip", "-siword/document.xml", "-so", "x.zip"],
                                              input=members["word/document.xml"], **run).stdout)


def with_fixed_times(archive):
    """`archive` with its members' times (the time of the run, for a member
    read from standard input) set to 2020-01-01, in the DOS fields of each
    entry and its local header and in the NTFS extra field."""
    archive = bytearray(archive)
    filetime = struct.pack("<Q", (1577836800 + 11644473600) * 10**7)
    end = archive.rindex(b"PK\x05\x06")
    count, at = struct.unpack_from("<H4xI", archive, end + 10)
    for _ in range(count):
        names, extras, comments = struct.unpack_from("<HHH", archive, at + 28)
        local = struct.unpack_from("<I", archive, at + 42)[0]
        struct.pack_into("<HH", archive, at + 12, 0, 0x5021)
        struct.pack_into("<HH", archive, local + 10, 0, 0x5021)
        extra = at + 46 + names
        for field in (extra, local + 30 + struct.unpack_from("<H", archive, local + 26)[0]):
            if archive[field:field + 12] == b"\n\x00 \x00\x00\x00\x00\x00\x01\x00\x18\x00":
                archive[field + 12:field + 20] = filetime
        at = extra + extras + comments
    return bytes(archive)


def with_zip64_end(archive):
    """`archive` with its end record's counts and offsets moved to ZIP64 end
    records, as a writer does when they no longer fit."""
    end = archive.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", archive, end + 10)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    tail = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return archive[:end] + record + locator + tail


archives = list(seven_zip_archives())
write("zip_reader_fuzz", archives + [with_zip64_end(archives[1])])
