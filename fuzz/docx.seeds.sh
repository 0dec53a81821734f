#!/usr/bin/env bash
# Seeds for the .docx target, written into $1: the Word test fixtures with only the parts
# the import reads, and without the large style sheets some writers add (parsing those on
# every input slows the search tenfold).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$root/tests/fixtures/docx" "$1" <<'PY'
import os, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
keep = ("word/document.xml", "word/_rels/document.xml.rels", "word/numbering.xml", "word/media/")
for name in sorted(os.listdir(src)):
    if not name.endswith(".docx"):
        continue
    with zipfile.ZipFile(os.path.join(src, name)) as z, \
         zipfile.ZipFile(os.path.join(dst, "seed_" + name), "w", zipfile.ZIP_DEFLATED) as out:
        for info in z.infolist():
            data = z.read(info)
            if info.filename.startswith(keep) or (info.filename == "word/styles.xml" and len(data) < 20000):
                out.writestr(info.filename, data)
PY
