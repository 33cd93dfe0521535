#!/usr/bin/env python3
"""Runs scripts/check-include-cycles on tiny fake trees, with and without a cycle."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-include-cycles")


def write_tree(root, files):
    """Creates `files` ({relative path: text}) below `root`."""
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def run_check(folder, options=()):
    result = subprocess.run([sys.executable, SCRIPT, *options, folder], capture_output=True, text=True,
                            timeout=60)
    return result.returncode, result.stdout + result.stderr


class CheckIncludeCyclesTest(unittest.TestCase):
    # (name, files of the fake device/ folder, expected exit status, texts the output must hold)
    CASES = [
        (
            "layered parts",
            {
                "Engine.h": '#include "device/memory/Image.h"\n',
                "Engine.cpp": '#include "device/Engine.h"\n#include "device/types/Job.h"\n',
                "memory/Image.h": '#include "device/types/Job.h"\n#include <vector>\n',
                "memory/Image.cpp": '#include "device/memory/Image.h"\n#include "foundation/Types.h"\n',
                "types/Job.h": "#pragma once\n",
            },
            0,
            ["no cycle", "3 parts"],
        ),
        (
            "a part including the top folder that includes it",
            {
                "Engine.h": '#include "device/memory/Image.h"\n',
                "memory/Image.h": "#pragma once\n",
                "memory/Image.cpp": '#include "device/memory/Image.h"\n#include "device/Engine.h"\n',
            },
            1,
            ["device -> memory -> device", 'memory/Image.cpp:2 includes "device/Engine.h"'],
        ),
        (
            "a cycle through three parts, found from a nested folder",
            {
                "a/A.h": '#include "device/b/B.h"\n',
                "b/B.h": '#include "device/c/deep/C.h"\n',
                "c/deep/C.h": '  #  include "device/a/A.h"\n',
            },
            1,
            ["a -> b -> c -> a", 'c/deep/C.h:1 includes "device/a/A.h"'],
        ),
        (
            "includes of other folders and commented-out includes are no edges",
            {
                "a/A.h": '#include "program/b/B.h"\n// #include "device/b/B.h"\n',
                "b/B.h": '#include "device/a/A.h"\n',
                "b/notes.txt": '#include "device/a/A.h"\n',
            },
            0,
            ["no cycle"],
        ),
    ]

    def test_fake_trees(self):
        for name, files, expected_status, expected_texts in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                folder = os.path.join(scratch, "device")
                write_tree(folder, files)
                status, output = run_check(folder)
                self.assertEqual(status, expected_status, output)
                for text in expected_texts:
                    self.assertIn(text, output)

    # (name, files of the fake device/ folder, self-contained parts, expected status, texts the output must hold)
    SELF_CONTAINED_CASES = [
        (
            "a self-contained part including the top folder's header",
            {
                "Engine.h": "#pragma once\n",
                "Engine.cpp": '#include "device/Engine.h"\n',
                "streams/Streams.cpp": '#include "device/types/Job.h"\n#include "device/Engine.h"\n',
                "types/Job.h": "#pragma once\n",
            },
            "streams,types",
            3,
            ['device/streams/Streams.cpp:2 includes "device/Engine.h"'],
        ),
        (
            "a part not yet listed may still include it",
            {
                "Engine.h": "#pragma once\n",
                "memory/Image.cpp": '#include "device/Engine.h"\n',
                "streams/Streams.cpp": '#include "device/memory/Image.h"\n',
                "memory/Image.h": "#pragma once\n",
            },
            "streams",
            0,
            ["no cycle", "1 self-contained parts"],
        ),
        (
            "a cycle is reported before a top include",
            {
                "Engine.h": '#include "device/streams/Streams.h"\n',
                "streams/Streams.h": '#include "device/Engine.h"\n',
            },
            "streams",
            1,
            ["device -> streams -> device"],
        ),
    ]

    def test_self_contained_parts(self):
        for name, files, parts, expected_status, expected_texts in self.SELF_CONTAINED_CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                folder = os.path.join(scratch, "device")
                write_tree(folder, files)
                status, output = run_check(folder, ["--self-contained", parts])
                self.assertEqual(status, expected_status, output)
                for text in expected_texts:
                    self.assertIn(text, output)

    def test_missing_folder_is_an_error(self):
        with tempfile.TemporaryDirectory() as scratch:
            status, output = run_check(os.path.join(scratch, "absent"))
        self.assertEqual(status, 2)
        self.assertIn("not a folder", output)


if __name__ == "__main__":
    unittest.main()
