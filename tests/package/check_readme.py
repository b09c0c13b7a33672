"""The README's examples as the command prints them now: each block that
follows a line ending "(`vornix ...`):" is run and compared byte for byte.
A dump named without a folder is looked for in the dump folders given; an
example whose dump is in none of them is skipped by name. With --write the
blocks are rewritten from the command's output instead."""
import os
import re
import shlex
import subprocess
import sys
import unittest

WRITE = "--write" in sys.argv
if WRITE:
    sys.argv.remove("--write")
TOOL = sys.argv.pop(1)
README = sys.argv.pop(1)
FOLDERS = [sys.argv.pop(1) for _ in range(len(sys.argv) - 1)]
ROOT = os.path.dirname(os.path.abspath(README))
EXAMPLE = re.compile(r"\(`(vornix [^`]+)`\):\n\n```(?:json)?\n(.*?)```\n", re.S)
# A picture the README shows: "(`vornix ... --svg docs/NAME.svg`)".
PICTURE = re.compile(r"\(`(vornix [^`]*?--svg\s+(docs/[^`\s]+))`\)")


def resolve(arg):
    if arg.startswith("-"):
        return arg
    if os.path.exists(os.path.join(ROOT, arg)):
        return os.path.join(ROOT, arg)
    for folder in FOLDERS:
        if os.path.exists(os.path.join(folder, arg)):
            return os.path.join(folder, arg)
    return None


def output(command, picture=None):
    words = shlex.split(command)[1:]
    if picture:
        words = [w for w in words if w != picture] + ["-"]
    args = [resolve(a) for a in words]
    if None in args:
        return None
    result = subprocess.run([TOOL, *args], capture_output=True, timeout=120, env={**os.environ, "LC_ALL": "C.UTF-8"})
    if result.returncode != 0:
        raise AssertionError(f"{command}: {result.stderr.decode()}")
    return result.stdout.decode()


class Readme(unittest.TestCase):
    def test_every_example_is_what_the_command_prints(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        examples = EXAMPLE.findall(text)
        self.assertGreaterEqual(len(examples), 4)
        skipped = []
        for command, shown in examples:
            with self.subTest(example=command):
                printed = output(command)
                if printed is None:
                    skipped.append(command)
                    continue
                self.assertEqual(shown, printed)
        pictures = PICTURE.findall(text)
        self.assertTrue(pictures)
        for command, picture in pictures:
            with self.subTest(picture=picture):
                printed = output(command, picture)
                if printed is None:
                    skipped.append(command)
                    continue
                with open(os.path.join(ROOT, picture), encoding="utf-8") as f:
                    self.assertEqual(f.read(), printed)
        if skipped:
            self.skipTest("dumps not here for: " + "; ".join(skipped))


def write():
    with open(README, encoding="utf-8") as f:
        text = f.read()

    def fill(match):
        printed = output(match.group(1))
        if printed is None:
            print("not here:", match.group(1), file=sys.stderr)
            return match.group(0)
        fence = match.group(0)[match.group(0).index("```"):].split("\n", 1)[0]
        return f"(`{match.group(1)}`):\n\n{fence}\n{printed}```\n"

    with open(README, "w", encoding="utf-8") as f:
        f.write(EXAMPLE.sub(fill, text))


if __name__ == "__main__":
    if WRITE:
        write()
    else:
        unittest.main(verbosity=2)
