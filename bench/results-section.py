#!/usr/bin/env python3
"""Puts a benchmark's section into the results file: replaces the section between its
"<!-- NAME:begin -->" and "<!-- NAME:end -->" marks, or appends it where there is none yet.

Usage: bench/results-section.py RESULTS.md SECTION_FILE NAME
"""
import re
import sys

path, section_file, name = sys.argv[1:4]
section = open(section_file).read().rstrip("\n")
text = open(path).read()
pattern = re.compile(r"<!-- %s:begin -->.*?<!-- %s:end -->" % (re.escape(name), re.escape(name)), re.S)
if pattern.search(text):
    text = pattern.sub(lambda _: section, text)
else:
    text = text.rstrip("\n") + "\n\n" + section + "\n"
open(path, "w").write(text)
