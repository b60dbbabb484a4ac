#!/usr/bin/env python3
"""Checks of the generator's refusals and name resolution that the C++
tests cannot reach (a refused file never compiles)."""

import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mojom_gen  # noqa: E402


class GeneratorTest(unittest.TestCase):
    def temp_dir(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        return d.name

    def generate(self, files):
        """Writes |files| (path -> text), generates the first one and returns
        (exit status, stderr, output directory)."""
        root = self.temp_dir()
        out = self.temp_dir()
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        err = io.StringIO()
        with redirect_stderr(err):
            status = mojom_gen.main(
                ["--root", root, "--out", out, next(iter(files))])
        return status, err.getvalue(), out

    def test_sync_method_is_refused(self):
        status, err, out = self.generate({
            "a/sync.mojom":
                "module a;\ninterface Host {\n"
                "  Ping@0() => ();\n"
                "  [Sync] Version@1() => (uint32 version);\n};\n"})
        self.assertEqual(status, 1)
        self.assertIn("Host.Version: [Sync] methods are not supported", err)
        self.assertFalse(os.path.exists(os.path.join(out, "a/sync.mojom.h")))

    def test_same_namespace_import_needs_no_prefix(self):
        status, err, out = self.generate({
            "a/host.mojom":
                'module a.b;\nimport "a/instance.mojom";\n'
                "interface Host { OnReady@0(Instance instance_ptr); };\n",
            "a/instance.mojom": "module a.b;\ninterface Instance {};\n"})
        self.assertEqual(status, 0, err)
        with open(os.path.join(out, "a/host.mojom.h"), encoding="utf-8") as f:
            self.assertIn("mojo::InterfacePtr<::a::b::Instance>", f.read())

    def test_other_namespace_import_needs_prefix(self):
        files = {
            "a/host.mojom":
                'module a;\nimport "c/instance.mojom";\n'
                "interface Host { OnReady@0(Instance instance_ptr); };\n",
            "c/instance.mojom": "module c;\ninterface Instance {};\n"}
        status, err, _ = self.generate(files)
        self.assertEqual(status, 1)
        self.assertIn("unknown type Instance", err)
        files["a/host.mojom"] = files["a/host.mojom"].replace(
            "(Instance", "(c.Instance")
        status, err, _ = self.generate(files)
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
