#!/usr/bin/env python3
"""velmox on the console that is standard input (this process's controlling
terminal), as a shell with job control runs it: in a process group of its
own that is the console's foreground group, so that SIGTSTP stops it. As
USER (root, or a numeric user id), with TERM=linux and the environment
given; notes its process id in /run/pid, its standard error in /run/stderr
and its status (128 + n after signal n) in /run/status.

Usage: console_run_velmox.py USER path/to/velmox [VAR=value...]
An assignment ADDRESS_SPACE_KB=n is no variable: it limits velmox's address
space (RLIMIT_AS) to n KiB.
"""

import os
import resource
import signal
import sys

user, velmox, *assignments = sys.argv[1:]
environment = dict(os.environ, TERM="linux")
address_space = None
for assignment in assignments:
    name, value = assignment.split("=", 1)
    if name == "ADDRESS_SPACE_KB":
        address_space = int(value) * 1024
    else:
        environment[name] = value

child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    # A process group that is not yet in the foreground may take the console
    # only while SIGTTOU is ignored.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    error = os.open("/run/stderr", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(error, 2)
    os.close(error)
    if user != "root":
        os.setgroups([])
        os.setgid(int(user))
        os.setuid(int(user))
    if address_space is not None:
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    os.execve(velmox, [velmox], environment)

with open("/run/pid.part", "w") as note:
    note.write(f"{child}\n")
os.rename("/run/pid.part", "/run/pid")
_, status = os.waitpid(child, 0)
code = os.waitstatus_to_exitcode(status)
with open("/run/status.part", "w") as note:
    note.write(f"{code if code >= 0 else 128 - code}\n")
os.rename("/run/status.part", "/run/status")
