#!/usr/bin/env python3
"""scripts/check-layers on a small project of its own: three libraries in a
line and one beside them, a program, a test executable made by a function
in a loop, and a README whose Layout states the links. Each case changes
one file of the clean project and names what check-layers must then say
(nothing for a project that is still clean)."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

README = """# fixture

## Layout

| folder | what |
|---|---|
| `low/` | the bottom |
| `high/` | on the bottom |
| `side/` | beside high |

- `low/` → nothing
- `high/`, `side/` → `low/` (both build on it)

## Other

- `high/` → `side/` is no Layout line here.
"""

PROJECT = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(fixture CXX)  # a comment (with parentheses)
add_library(warnings INTERFACE)
add_subdirectory(low)
add_subdirectory(high)
add_subdirectory(side)
add_executable(app main.cpp)
target_link_libraries(app PRIVATE high side warnings)
if(NOT WIN32)
  add_subdirectory(tests)
endif()
""",
    "low/CMakeLists.txt": "add_library(low STATIC low.cpp)\n"
    "target_link_libraries(low PRIVATE warnings)\n",
    "high/CMakeLists.txt": "set(HIGH_SOURCES\n  high.cpp\n)\n"
    "add_library(high STATIC ${HIGH_SOURCES})\n"
    "target_link_libraries(high PUBLIC low PRIVATE warnings)\n",
    "side/CMakeLists.txt": 'add_library(side STATIC "${CMAKE_CURRENT_SOURCE_DIR}/side.cpp")\n'
    "target_link_libraries(side PUBLIC low)\n",
    "tests/CMakeLists.txt": """function(fixture_test name)
  add_executable(${name} ${ARGN})
endfunction()
foreach(library high)
  fixture_test(${library}_tests ${CMAKE_CURRENT_LIST_DIR}/${library}/${library}_test.cpp)
  target_link_libraries(${library}_tests PRIVATE ${library})
endforeach()
""",
    "low/low.h": "#pragma once\n#include <cstdint>\n",
    "low/low.cpp": '#include "low/low.h"\n',
    "high/high.h": '#pragma once\n#include "low/low.h"\n',
    "high/high.cpp": '#include "high/high.h"\n\n#include <vector>\n',
    "side/side.h": '#pragma once\n#include "low/low.h"\n',
    "side/side.cpp": '#include "side/side.h"\n',
    "main.cpp": '#include "high/high.h"\n#include "side/side.h"\n',
    "tests/high/high_test.cpp": '#include "high/high.h"\n',
    "README.md": README,
}

CASES = [
    # (what the case is, file, its new text or None to append `line`, line, what is said)
    ("the clean project", None, None, None, None),
    ("a header of a library not linked, in angle brackets", "high/high.cpp", None,
     "#include <side/side.h>", "<side/side.h> is against the layers: high links no library of side/"),
    ("the same in quotes", "high/high.h", None, '#include "side/side.h"',
     '"side/side.h" is against the layers: high links no library of side/'),
    ("a library below including one above it", "low/low.cpp", None, '#include "high/high.h"',
     "low links no library of high/"),
    ("a header reached through a public link", "main.cpp", None, '#include "low/low.h"', None),
    ("a test holding to its executable's links", "tests/high/high_test.cpp", None,
     '#include "side/side.h"', "high_tests links no library of side/"),
    ("a quoted include of no file of the project", "side/side.cpp", None, '#include "gone.h"',
     '"gone.h" is no file of the project'),
    ("a README line that names a folder more than the links", "README.md",
     README.replace("- `low/` → nothing", "- `low/` → `side/`"), None,
     "`low/` → `side/`, but low links nothing"),
    ("a README line that leaves a link out", "README.md",
     README.replace("- `high/`, `side/` → `low/` (both build on it)",
                    "- `high/` → `low/`\n- `side/` → nothing"), None,
     "`side/` → nothing, but side links `low/`"),
    ("a library with no README line", "README.md",
     README.replace("- `high/`, `side/` →", "- `high/` →"), None,
     "the Layout has no line for `side/` (side)"),
    ("a library with no row in the table", "README.md",
     README.replace("| `side/` | beside high |\n", ""), None,
     "the Layout's table has no row for `side/`"),
    ("a README line for a folder that is no library", "README.md",
     README.replace("- `low/` → nothing", "- `low/` → nothing\n- `gone/` → `low/`"), None,
     "`gone/` is no library of the build"),
    ("a link that the README does not state", "high/CMakeLists.txt",
     PROJECT["high/CMakeLists.txt"].replace("PUBLIC low", "PUBLIC low side"), None,
     "`high/` → `low/`, but high links `low/`, `side/`"),
    ("a library whose sources are in two folders", "side/CMakeLists.txt",
     PROJECT["side/CMakeLists.txt"].replace("side.cpp\")", "side.cpp\" ../low/low.cpp)"), None,
     "the library side has sources in low, side"),
    ("a header of no target", "loose/loose.h", "#pragma once\n", None,
     "loose/loose.h: in no target of the build"),
]


def write_project(root, changed, text, line):
    for name, content in PROJECT.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)
    if changed is not None:
        path = root / changed
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text if text is not None else PROJECT[changed] + line + "\n")
    subprocess.run(["git", "init", "-q"], cwd=root, check=True)
    subprocess.run(["git", "add", "."], cwd=root, check=True)


class CheckLayersTest(unittest.TestCase):
    def test_holds_includes_and_the_readme_to_the_links(self):
        for what, changed, text, line, said in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                write_project(root, changed, text, line)
                run = subprocess.run([sys.executable, str(CHECK), "--root", str(root)],
                                     capture_output=True, text=True, check=False)
                if said is None:
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                else:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(said, run.stderr)


if __name__ == "__main__":
    unittest.main()
