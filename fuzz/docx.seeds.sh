#!/usr/bin/env bash
# Seeds for the .docx target, written into $1: the Word test fixtures with only the parts
# the import reads, and without the large style sheets some writers add (parsing those on
# every input slows the search tenfold); and the same parts as plain XML separated by
# "\n%%\n" (document, numbering, styles, relationships), which the target zips itself,
# stripped of what the import never reads (revision ids, run formatting, spell-check
# marks) so that they stay a few kilobytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$root/tests/fixtures/docx" "$1" <<'PY'
import os, re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
keep = ("word/document.xml", "word/_rels/document.xml.rels", "word/numbering.xml", "word/media/")
parts = ("word/document.xml", "word/numbering.xml", "word/styles.xml", "word/_rels/document.xml.rels")
noise = [rb'\sw:rsid\w*="[^"]*"', rb'<w:rPr>.*?</w:rPr>', rb'<w:proofErr[^>]*/>',
         rb'<w:lang[^>]*/>', rb'<w:sectPr.*?</w:sectPr>', rb'<w:nsid[^>]*/>', rb'<w:tmpl[^>]*/>',
         rb'<w:multiLevelType[^>]*/>']
def lean(name, data):
    for pattern in noise + ([rb'<w:pPr>.*?</w:pPr>'] if name == "word/numbering.xml" else []):
        data = re.sub(pattern, b'', data, flags=re.S)
    return data
for name in sorted(os.listdir(src)):
    if not name.endswith(".docx"):
        continue
    plain = {}
    with zipfile.ZipFile(os.path.join(src, name)) as z, \
         zipfile.ZipFile(os.path.join(dst, "seed_" + name), "w", zipfile.ZIP_DEFLATED) as out:
        for info in z.infolist():
            data = z.read(info)
            small_styles = info.filename == "word/styles.xml" and len(data) < 20000
            if info.filename.startswith(keep) or small_styles:
                out.writestr(info.filename, data)
            if info.filename in parts:
                plain[info.filename] = lean(info.filename, data)
    if len(plain.get("word/styles.xml", b"")) > 2048:
        plain["word/styles.xml"] = b""
    text = b"\n%%\n".join(plain.get(p, b"") for p in parts)
    if len(text) <= 8192:
        with open(os.path.join(dst, "parts_" + name[:-5] + ".xml"), "wb") as f:
            f.write(text)
PY
