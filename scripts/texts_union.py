#!/usr/bin/env python3
"""Which page texts each language lacks, has extra, or translated from an
older English wording, against the union of the English tables of the given
git refs (default: the working tree's texts.js).

  scripts/texts_union.py [--record] [REF ...]

The first ref is the base (main); a later ref's English wins where that ref
changed it since it branched off the base, and a text it removed is dropped
(two refs that changed a text differently are listed as a conflict).
"." is the working tree. scripts/texts_translated.json keeps the English each
translation was made from; --record writes it from the union for every key
all languages have. Exits 1 when anything is missing, extra, stale or in
conflict."""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = "src/web/pages"
RECORD = os.path.join(ROOT, "scripts", "texts_translated.json")
ENTRY = re.compile(r'^\s{2}([A-Za-z0-9_]+):\s*(".*"|`.*`|\'.*\'),?\s*$', re.M)


def source(ref, name):
    if ref == ".":
        with open(os.path.join(ROOT, PAGES, name), encoding="utf-8") as f:
            return f.read()
    return subprocess.run(["git", "-C", ROOT, "show", f"{ref}:{PAGES}/{name}"], check=True,
                          capture_output=True, text=True).stdout


def table(text):
    """The key/text pairs of a file's `export const texts = {...}`, in order."""
    body = text[text.index("export const texts = {"):]
    body = body[:body.index("\n};")]
    return {k: json.loads(v) if v[0] == '"' else v[1:-1] for k, v in ENTRY.findall(body)}


def languages(text):
    """The codes of `export const languages = {...}` but English, on one line or many."""
    body = text[text.index("export const languages = {"):]
    body = body[body.index("{") + 1:body.index("}")]
    codes = [c for c in re.findall(r'"?([A-Za-z]{2,3}(?:-[A-Za-z0-9]+)?)"?\s*:', body) if c != "en"]
    if not codes:
        raise SystemExit("texts_union.py: no languages found in texts.js")
    return codes


def merge_base(base, ref):
    return subprocess.run(["git", "-C", ROOT, "merge-base", base, "HEAD" if ref == "." else ref], check=True,
                          capture_output=True, text=True).stdout.strip()


def union(refs):
    """The English of the first ref with what each later ref changed since it
    branched off (a ref merely behind the first changes nothing)."""
    base = table(source(refs[0], "texts.js"))
    merged = dict(base)
    changed_by = {}
    conflicts = []
    for ref in refs[1:]:
        mine = table(source(ref, "texts.js"))
        try:
            before = table(source(merge_base(refs[0], ref), "texts.js"))
        except (subprocess.CalledProcessError, ValueError):
            before = base
        for key in [k for k in before if k not in mine and k in merged and k not in changed_by]:
            del merged[key]  # removed on the ref
        for key, text in mine.items():
            if before.get(key) == text or base.get(key) == text:
                continue
            if key in changed_by and merged[key] != text:
                conflicts.append(f"{key}: {changed_by[key]} has {merged[key]!r}, {ref} has {text!r}")
                continue
            merged[key] = text
            changed_by[key] = ref
    return merged, conflicts


def main(argv):
    record = "--record" in argv
    refs = [a for a in argv if a != "--record"] or ["."]
    english, conflicts = union(refs)
    codes = languages(source(".", "texts.js"))
    try:
        with open(RECORD, encoding="utf-8") as f:
            translated_from = json.load(f)
    except FileNotFoundError:
        translated_from = {}
    tables = {}
    for code in codes:
        try:
            tables[code] = table(source(".", f"texts_{code}.js"))
        except FileNotFoundError:
            tables[code] = {}
    if record:
        translated_from = {k: v for k, v in english.items() if all(k in t for t in tables.values())}
        with open(RECORD, "w", encoding="utf-8") as f:
            json.dump(translated_from, f, ensure_ascii=False, indent=1, sort_keys=True)
            f.write("\n")
    bad = bool(conflicts)
    for c in conflicts:
        print("conflict:", c)
    for code, other in tables.items():
        missing = [k for k in english if k not in other]
        extra = [k for k in other if k not in english]
        stale = [k for k in english if k in other and translated_from.get(k, english[k]) != english[k]]
        for label, keys in (("missing", missing), ("extra", extra), ("stale", stale)):
            if keys:
                bad = True
                print(f"{code} {label} ({len(keys)}): {' '.join(keys)}")
    if not bad:
        print(f"{len(english)} texts, every language complete and current")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
