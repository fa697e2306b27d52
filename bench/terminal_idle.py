#!/usr/bin/env python3
"""What the demo costs on the terminal: bench/idle.py terminal (see there).

Usage: bench/terminal_idle.py [path/to/velmox] [--seconds 30] [--repeat 3] [--characters 1000]
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
os.execv(sys.executable, [sys.executable, os.path.join(here, "idle.py"), "terminal"] + sys.argv[1:])
