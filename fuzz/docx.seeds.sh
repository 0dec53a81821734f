#!/usr/bin/env bash
# Seeds for the .docx target, written into $1: the Word test fixtures with only the parts
# the import reads, and without the large style sheets some writers add (parsing those on
# every input slows the search tenfold); and the same parts as plain XML separated by
# "\n%%\n" (document, numbering, styles, relationships), which the target zips itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$root/tests/fixtures/docx" "$1" <<'PY'
import os, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
keep = ("word/document.xml", "word/_rels/document.xml.rels", "word/numbering.xml", "word/media/")
parts = ("word/document.xml", "word/numbering.xml", "word/styles.xml", "word/_rels/document.xml.rels")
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
            if info.filename in parts and (info.filename != "word/styles.xml" or small_styles):
                plain[info.filename] = data
    text = b"\n%%\n".join(plain.get(p, b"") for p in parts)
    if len(text) <= 65536:
        with open(os.path.join(dst, "parts_" + name[:-5] + ".xml"), "wb") as f:
            f.write(text)
PY
