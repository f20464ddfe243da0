#!/usr/bin/env python3
"""The benchmark table's arithmetic: each ratio from the right process and the right cases."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table  # noqa: E402


def binary_output(limit, scale):
    """A timer's output in which every figure of case (s, b) and renderer r is distinct."""
    lines = ["probe clock rdtsc", f"probe limit_cycles {limit}", "probe cycles_per_ns 2.0",
             "probe fast_kernel avx2", "wine: some noise on stdout", "time 2 1 plugin"]
    for i, renderer in enumerate(("plugin", "plain", "bare", "sse2", "peer")):
        for s, b in table.CASES:
            cy = scale * (i + 1) * (s * 10000 + b)
            lines.append(f"time {s} {b} {renderer} {cy / 3:.6f} {cy:.6f}")
    return lines


def cells(text, label):
    for line in text.splitlines():
        parts = [p.strip() for p in line.strip().strip("|").split("|")]
        if parts[0] == label:
            return parts[1:]
    raise AssertionError(f"no row {label!r} in\n{text}")


class TableTest(unittest.TestCase):
    def setUp(self):
        self.so = table.parse_binary(binary_output(9.0, 1.0))
        self.dll = table.parse_binary(binary_output(10.0, 2.0))
        self.lv2 = table.parse_lv2(["orvikeq 512 20.0", "fil4 512 80.0", "lsp 512 5.0",
                                    "orvikeq 4096 19.0", "garbage"])

    def test_ratios_within_one_process(self):
        out = table.table(self.so, self.dll, self.lv2)
        # plugin is 1x, plain 2x, bare 3x of a case's figure in both processes.
        self.assertEqual(set(cells(out, ".so (native) ÷ plain")), {"0.500"})
        self.assertEqual(set(cells(out, ".dll (Wine) ÷ bare loop")), {"0.333"})
        self.assertEqual(set(cells(out, ".dll ÷ .so (cycles)")), {"2.000"})
        self.assertEqual(set(cells(out, ".so ÷ peer")), {"0.200"})
        index = table.CASES.index((5, 512))
        self.assertEqual(cells(out, ".so (native) ÷ limit")[index], f"{50512 / 9.0:.3f}")
        self.assertEqual(cells(out, ".dll (Wine) ÷ limit")[index], f"{2 * 50512 / 10.0:.3f}")

    def test_lv2_rows_stand_in_the_two_stage_columns(self):
        out = table.table(self.so, self.dll, self.lv2)
        row = dict(zip(table.CASES, cells(out, "LV2 orvikEQ ÷ fil4")))
        self.assertEqual(row[(2, 512)], "0.250")
        self.assertEqual(row[(2, 4096)], "-")  # fil4 has no figure there
        self.assertEqual(row[(5, 512)], "-")
        row = dict(zip(table.CASES, cells(out, table.LV2_NAMES[0][1])))
        self.assertEqual(row[(2, 512)], "20.00 ns ≈40 cy")

    def test_without_the_dll(self):
        out = table.table(self.so, None, None)
        self.assertNotIn(".dll", out.replace(".dll process", ""))
        self.assertEqual(cells(out, "plain schedule (core), cy: .so / .dll process")[0], f"{2 * 20001:.1f}")
        self.assertNotIn("LV2", out)

    def test_automation_rows_divide_by_the_still_block_of_their_own_process(self):
        so = table.parse_binary(["probe cycles_per_ns 2.0", "auto still 32 plugin 100.0 200.0",
                                 "auto freq 32 plugin 120.0 240.0", "auto still 32 peer 1000.0 2000.0",
                                 "auto freq 32 peer 3000.0 6000.0"])
        dll = table.parse_binary(["auto still 32 plugin 50.0 300.0", "auto out 32 plugin 60.0 330.0"])
        lv2 = table.parse_lv2(["lv2auto still 32 100.0", "lv2auto q 32 150.0", "orvikeq 32 7.0"])
        out = table.automation_table(so, dll, lv2)
        col = table.AUTO_BLOCKS.index(32)
        self.assertEqual(cells(out, ".so: a frequency (high-pass)")[col], "120.0 ns 240 cy (1.200)")
        self.assertEqual(cells(out, ".dll (Wine): the output gain")[col], "60.0 ns 330 cy (1.100)")
        self.assertEqual(cells(out, "peer: LSP VST: a frequency (high-pass)")[col], "3000.0 ns 6000 cy (3.000)")
        # The LV2 figures at the .so process's clock.
        self.assertEqual(cells(out, "LV2 bundle (control port): a Q (high shelf)")[col], "150.0 ns 300 cy (1.500)")
        self.assertEqual(cells(out, ".so: a frequency (high-pass)")[0], "-")
        self.assertEqual(table.automation_table(({}, {}), None, None), "")


if __name__ == "__main__":
    unittest.main()
