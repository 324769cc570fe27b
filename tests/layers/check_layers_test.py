#!/usr/bin/env python3
"""The layer check on small trees: an order kept passes; a back edge, a peer edge, a folder
missing from the layers file and an exception no longer needed each fail with their line."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

LAYERS = """\
include
low
mid/a mid/b   # peers
mid
high
"""

# The kept order: each file includes only its own folder and lower ones.
KEPT = {
    "include/vexa/api.h": "",
    "low/base.h": '#include "vexa/api.h"\n#include <vector>\n',
    "mid/a/a.h": '#include "low/base.h"\n',
    "mid/b/b.h": '#include "low/base.h"\n#include "mid/b/b_part.h"\n',
    "mid/b/b_part.h": "",
    "mid/mid.cpp": '#include "mid/a/a.h"\n#include "mid/b/b.h"\n#include "local.h"\n',
    "high/top.cpp": '#include "mid/mid.h"\n#include "low/base.h"\n#include "other/outside.h"\n',
}


class CheckLayers(unittest.TestCase):
    def run_check(self, files, layers=LAYERS):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            with open(os.path.join(root, "LAYERS"), "w", encoding="utf-8") as f:
                f.write(layers)
            result = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stdout

    def test_kept_order_passes(self):
        code, out = self.run_check(KEPT)
        self.assertEqual((code, out), (0, ""))

    def test_each_break_fails_with_its_line(self):
        cases = [
            ("back edge", {"low/base.h": '#include "high/top.h"\n'},
             "low/base.h: includes high/top.h of high, a layer above of low"),
            ("back edge into a subfolder", {"mid/a/a.h": '#include "mid/mid.h"\n'},
             "mid/a/a.h: includes mid/mid.h of mid, a layer above of mid/a"),
            ("peer edge", {"mid/a/a.h": '#include "mid/b/b.h"\n'},
             "mid/a/a.h: includes mid/b/b.h of mid/b, a peer of mid/a"),
            ("public header below", {"include/vexa/api.h": '#include "low/base.h"\n'},
             "include/vexa/api.h: includes low/base.h of low, a layer above of include"),
            ("folder not listed", {"extra/tool.cpp": '#include "low/base.h"\n'},
             "extra/tool.cpp: its folder is not in the layers file"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                code, out = self.run_check({**KEPT, **change})
                self.assertEqual(code, 1)
                self.assertEqual(out.splitlines(), [expected])

    def test_exception_allows_one_include_and_must_stay_needed(self):
        broken = {**KEPT, "low/base.h": '#include "high/top.h"\n'}
        allowed = LAYERS + "low/base.h -> high/top.h\n"
        self.assertEqual(self.run_check(broken, allowed), (0, ""))
        code, out = self.run_check(KEPT, allowed)
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), ["exception no longer needed: low/base.h -> high/top.h"])


if __name__ == "__main__":
    unittest.main()
