#!/usr/bin/env bash
# Builds the .docx fuzz target with clang and libFuzzer under address and undefined-
# behaviour sanitizers, seeds it with the test fixtures and runs it.
# Usage: fuzz/run.sh [RUNS] [extra libFuzzer flags...]   (RUNS default 1000000; 0 = forever)
# Findings land in build-fuzz/findings/. Run it at low priority on a shared machine:
#   nice -n 19 fuzz/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1000000}
shift || true

# clang 16 from Debian: its libFuzzer runtime, and a C++23 that takes libstdc++ 12.
packages=(clang-16 libclang-rt-16-dev libre2-dev libzip-dev libexpat1-dev libboost-json1.81-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/findings"
bin="$out/docx_fuzz"
sources=("$root"/fuzz/docx_fuzz.cpp "$root"/src/docxparser/*.cpp "$root"/src/ooxml/*.cpp "$root"/src/common/text.cpp)
if [[ ! -x "$bin" ]] || [[ -n "$(find "${sources[@]}" "$root/src/docxparser" "$root/src/ooxml" -newer "$bin" 2>/dev/null)" ]]; then
  # clang 16 has the language features libstdc++ 12's <expected> needs but does not yet
  # announce them; the concepts level is raised by hand.
  clang++-16 -std=c++2b -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L \
    -I"$root/src" "${sources[@]}" \
    $(pkg-config --cflags --libs re2 libzip expat) -lboost_json -o "$bin"
fi
# Seeds: the fixtures with only the parts the import reads, and without the large style
# sheets python-docx writes (parsing them on every run would slow the search tenfold).
/usr/bin/python3 - "$root/tests/fixtures/docx" "$out/corpus" <<'PY'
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

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$bin" -runs="$runs" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 "$@" "$out/corpus"
