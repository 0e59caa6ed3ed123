#!/usr/bin/env python3
"""The export-table generator: table errors name their line, each shape gives its wrapper, a
member shared by rows is declared once with the body of the row that names a rule, and a
decorated row is listed by its demangled signature."""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "api", "generate_exports.py")

TABLE = """\
# name | family | shape | result | params | member | rule | operation | extra | symbol | state
OxCtrlGetThing      | t | pass    | OxError     | long* value | | first-done | | | plain | live
OxCtrlSupportedX    | t | support | signed char | void | OxGetFixedDataX | | | unsigned long | plain | live
OxCtrlGetRangeX     | t | range   | OxError     | unsigned long* maximum, unsigned long* minimum | OxGetFixedDataX | first-success | | | plain | live
OxCtrlGetCount      | t | count   | unsigned int | void | | first-done | | | plain | live
OxCtrlSupportedY    | t | yesno-b | signed char | void | | hand | | | plain | live
OxCtrlPaced         | t | pass    | OxError     | signed char on | | paced | DisableColor | | plain | live
OxCtrlDecorated     | t | pass    | OxError     | const double* values, unsigned int count | | hand | | | decorated | live
OxCtrlLater         | t | pass    | OxError     | void | | first-done | | | plain | waiting
"""


def run(*args):
    return subprocess.run([sys.executable, GENERATOR, *args], capture_output=True, text=True)


class Generator(unittest.TestCase):
    def generate(self, table):
        d = tempfile.mkdtemp()
        path = os.path.join(d, "t.tbl")
        with open(path, "w") as f:
            f.write(table)
        return run(path, os.path.join(d, "out")), os.path.join(d, "out"), path

    def read(self, out, name):
        with open(os.path.join(out, name)) as f:
            return f.read()

    def test_shapes_members_and_list(self):
        result, out, path = self.generate(TABLE)
        self.assertEqual(result.returncode, 0, result.stderr)
        wrappers = self.read(out, "oxctrl_wrappers.cpp")
        self.assertIn("m.OxGetFixedDataX(&supported, static_cast<unsigned long*>(nullptr), "
                      "static_cast<unsigned long*>(nullptr))", wrappers)
        self.assertIn("return supported ? rc : oxc::kNotSupported;", wrappers)
        self.assertIn("unsigned int value = 0;", wrappers)
        self.assertIn("return oxc::negative(rc) ? 0 : flag;", wrappers)
        self.assertNotIn("OxCtrlLater", wrappers)
        members = self.read(out, "oxctrl_facade_members.inc")
        self.assertEqual(members.count("OxGetFixedDataX("), 1)
        self.assertIn("OxError OxGetCount(unsigned int* out);", members)
        rules = self.read(out, "oxctrl_facade_rules.cpp")
        self.assertIn("firstSuccess(interfaces_", rules)
        self.assertIn("o.DisableColor(on, oxc::dispatch::GetTCWait(product_))", rules)
        self.assertNotIn("OxSupportedY", rules)  # hand: declared, body written by hand
        self.assertEqual(self.read(out, "oxctrl_exports.list").splitlines()[-1],
                         "OxCtrlDecorated(char const*, char const*, double const*, unsigned int)")
        waiting = run("--waiting", path)
        self.assertIn("7 live, 1 waiting", waiting.stdout)
        self.assertIn("waiting: OxCtrlLater", waiting.stdout)

    def test_the_decorated_setting_is_a_cpp_declaration(self):
        row = ("OxCtrlGetGammaAdjustmentState | settings | pass | OxError | signed char* value | "
               "| first-done | | | decorated | {state}\n")
        result, out, _ = self.generate(row.format(state="waiting"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("GammaAdjustmentState", self.read(out, "oxctrl_exports.list"))
        result, out, _ = self.generate(row.format(state="live"))
        self.assertEqual(result.returncode, 0, result.stderr)
        header = self.read(out, "oxctrl_exports.h")
        cpp = header[header.index('}  // extern "C"'):]
        self.assertIn("OXCTRL_API OxError OxCtrlGetGammaAdjustmentState(const char* serial, "
                      "const char* product, signed char* value);", cpp)
        self.assertEqual(self.read(out, "oxctrl_exports.list"),
                         "OxCtrlGetGammaAdjustmentState(char const*, char const*, signed char*)\n")
        self.assertIn("\nOXCTRL_API OxError OxCtrlGetGammaAdjustmentState(",
                      self.read(out, "oxctrl_wrappers.cpp"))

    def test_a_row_naming_an_overload_declares_it(self):
        table = ("OxCtrlSetM    | m | pass | OxError | unsigned short index | | hand | | | plain | live\n"
                 "OxCtrlSetM_c1 | m | pass | OxError | unsigned short index, int (*written)[9] | OxSetM "
                 "| hand | | | plain | live\n")
        result, out, _ = self.generate(table)
        self.assertEqual(result.returncode, 0, result.stderr)
        members = self.read(out, "oxctrl_facade_members.inc")
        self.assertIn("OxError OxSetM(unsigned short index);", members)
        self.assertIn("OxError OxSetM(unsigned short index, int (*written)[9]);", members)
        self.assertIn("return m.OxSetM(index, written); });", self.read(out, "oxctrl_wrappers.cpp"))
    def test_handle_and_accessor_rows(self):
        table = (
            "OxCtrlGetCurrentThingV5 | v5 | handle | OxCtrlSelfCalTargetV5* | void | OxGetThingV5 | | | true | plain | live\n"
            "OxCtrlThingV5GetGamma | v5 | v5-get | OxError | OxCtrlSelfCalTargetV5* t, int* value | gammaIndex | | kTargetGamma | value | plain | live\n"
            "OxCtrlThingV5SetGamma | v5 | v5-set | OxError | OxCtrlSelfCalTargetV5* t, int value | gammaType, gammaIndex, gammaValue | | kTargetGamma | gamma-index | plain | live\n")
        result, out, _ = self.generate(table)
        self.assertEqual(result.returncode, 0, result.stderr)
        wrappers = self.read(out, "oxctrl_wrappers.cpp")
        # A handle: the member fills it; anything handed back with a failure is freed.
        self.assertIn("m.OxGetThingV5(&object, true)", wrappers)
        self.assertIn("delete object;", wrappers)
        # Accessors take no monitor key and reach their rule with field and support byte.
        self.assertIn("OxError OxCtrlThingV5GetGamma(OxCtrlSelfCalTargetV5* t, int* value)", wrappers)
        self.assertIn("oxc::v5::GetValue(t, value, qora_oxc::kTargetGamma, "
                      "&OxCtrlSelfCalTargetV5::Values::gammaIndex)", wrappers)
        self.assertIn("oxc::v5::SetGammaIndex(t, value, qora_oxc::kTargetGamma, "
                      "&OxCtrlSelfCalTargetV5::Values::gammaType, &OxCtrlSelfCalTargetV5::Values::gammaIndex, "
                      "&OxCtrlSelfCalTargetV5::Values::gammaValue)", wrappers)
        # No facade member is declared for either; the runner passes the object as a handle.
        self.assertEqual(self.read(out, "oxctrl_facade_members.inc").count("V5"), 0)
        self.assertIn("static_cast<OxCtrlSelfCalTargetV5*>(c.handle(0))", self.read(out, "oxsim_run_calls.inc"))
        result, _, _ = self.generate("OxCtrlThingV5GetX | v5 | v5-get | OxError | OxCtrlSelfCalTargetV5* t, int* v | x | | kX | odd | plain | live\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("1: an accessor names its field, support byte and kind", result.stderr)

    def test_table_errors_name_their_line(self):
        cases = [
            ("OxCtrlA | t | pass | OxError | void | | | | | plain\n", "1: 10 columns"),
            ("OxCtrlA | t | weird | OxError | void | | | | | plain | live\n", "unknown shape"),
            ("OxCtrlA | t | pass | OxError | void | | first-done | | | plain | soon\n", "live or waiting"),
            ("OxA | t | pass | OxError | void | | | | | plain | live\n", "not an OxCtrl name"),
            ("OxCtrlA | t | pass | OxError | void | | | | | plain | live\n" * 2, "named twice"),
        ]
        for table, message in cases:
            result, _, _ = self.generate(table)
            self.assertEqual(result.returncode, 1, table)
            self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
