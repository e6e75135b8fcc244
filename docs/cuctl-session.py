#!/usr/bin/env python3
"""Drive a control unit from Python through one `cuctl session` (standard library only).

    python3 docs/cuctl-session.py [CUCTL OPTIONS, e.g. --host 192.0.2.10]

CUCTL names the cuctl to run (default: cuctl on the PATH). For each SSPD module the
unit lists, it biases the wire at 1 uA, reads current and voltage, and puts the
current back where it was. One cuctl process and one connection serve it all.
"""
import json
import os
import subprocess
import sys


class CuctlError(RuntimeError):
    def __init__(self, command, answer):
        super().__init__(f"{command}: {answer['error']} (exit {answer['exit']})")
        self.exit = answer["exit"]


class Session:
    def __init__(self, *options):
        program = os.environ.get("CUCTL", "cuctl")
        self.process = subprocess.Popen(
            [program, *options, "session"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def __call__(self, command):
        """Runs one command line; returns its JSON result, raises CuctlError."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("cuctl session ended")
        answer = json.loads(line)
        if answer["exit"] != 0:
            raise CuctlError(command, answer)
        return answer["result"]

    def close(self):
        self.process.stdin.close()
        return self.process.wait()


def main():
    unit = Session(*sys.argv[1:])
    try:
        for module in unit("list"):
            if module["type"] != "SSPD Driver":
                continue
            address = module["address"]
            before = unit(f"sspd {address} get current")["current"]
            unit(f"sspd {address} set current 1uA")
            reading = unit(f"sspd {address} get current voltage")
            unit(f"sspd {address} set current {before}")
            print(f"module {address}: {reading['current'] * 1e6:.3f} uA, "
                  f"{reading['voltage'] * 1e3:.3f} mV")
    except CuctlError as error:
        print(error, file=sys.stderr)
        unit.close()
        return 1
    return unit.close()


if __name__ == "__main__":
    sys.exit(main())
