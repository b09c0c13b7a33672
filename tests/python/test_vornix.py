"""The Python module, and the C calls under it, against the command.

    test_vornix.py VORNIX_COMMAND FIXTURES_DIR [LIBRARY_DIR]

Imports whichever vornix module Python finds: the build tree's copy with
PYTHONPATH set (the library beside it), the installed package's without. With
LIBRARY_DIR, the library loaded must be the one there.
"""
import ctypes
import errno
import gzip
import json
import lzma
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cli"))
from steady import while_processors_hold_still  # noqa: E402

COMMAND = sys.argv.pop(1)
FIXTURES = pathlib.Path(sys.argv.pop(1))
LIBRARY_DIR = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None

import vornix  # noqa: E402  (after the arguments are taken)


def command_json(*args):
    out = subprocess.run([COMMAND, "--json", *args], capture_output=True, timeout=120)
    if out.returncode != 0:
        raise AssertionError(out.stderr.decode())
    return out.stdout


def loaded_library():
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "libvornix.so" in line}
    return paths


class Module(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report = json.loads(command_json("--no-clock"))

    def test_the_library_loaded_is_the_one_asked_for(self):
        paths = loaded_library()
        self.assertEqual(len(paths), 1, paths)
        if LIBRARY_DIR:
            self.assertEqual(os.path.dirname(os.path.realpath(paths.pop())), os.path.realpath(LIBRARY_DIR))

    @while_processors_hold_still
    def test_describe_is_the_commands_document(self):
        # A process's document is its first reading's: a fresh process's and
        # the command's, read while the processors hold still, are the same
        # machine's.
        fresh = subprocess.run([sys.executable, "-c", "import json, vornix; print(json.dumps(vornix.describe()))"],
                               capture_output=True, timeout=120)
        self.assertEqual(fresh.returncode, 0, fresh.stderr)
        self.assertEqual(json.loads(fresh.stdout), json.loads(command_json("--no-clock")))
        self.assertEqual(vornix.describe().keys(), self.report.keys())

    def test_each_describe_is_a_dict_of_its_own(self):
        first = vornix.describe()
        first["flags"].clear()
        self.assertEqual(vornix.describe(), self.report)

    def test_has_is_true_only_where_usable(self):
        names = list(self.report["flags"]) + self.report["syntheticFlags"] + [
            "sse4.2", "pclmul", "avx512vnni", "x86-64-v2", "x86-64-v4", "fma4", "amx_tile",
            "avx_2", "AVX2", "", "avx2\u00e9", b"sse2", b"\xff"]
        for name in names:
            with self.subTest(name=name):
                answer = vornix.feature(name)
                self.assertIn(answer, (vornix.UNKNOWN, vornix.ABSENT, vornix.USABLE, vornix.NOT_ENABLED))
                self.assertIs(vornix.has(name), answer == vornix.USABLE)
        disabled = set(self.report["disabledFlags"])
        for name in self.report["flags"]:
            with self.subTest(flag=name):
                self.assertEqual(vornix.feature(name), vornix.NOT_ENABLED if name in disabled else vornix.USABLE)
        for name in ("avx_2", "AVX2", "", "avx2\u00e9"):
            self.assertEqual(vornix.feature(name), vornix.UNKNOWN, name)
        self.assertEqual(vornix.x86_64_level(), self.report["x86_64Level"] or 0)

    def test_a_name_that_is_no_text_is_refused(self):
        for name in (None, 42, ["sse2"]):
            with self.subTest(name=name):
                with self.assertRaises(TypeError):
                    vornix.has(name)

    def test_a_name_or_path_with_a_zero_in_it_is_refused(self):
        # The C calls read up to the first zero: the text before it must not
        # answer for the whole.
        for call in (vornix.feature, vornix.has):
            for name in ("avx2\0junk", "avx2\0", b"sse2\0", "\0"):
                with self.subTest(call=call.__name__, name=name):
                    with self.assertRaises(ValueError):
                        call(name)
        dump = FIXTURES / "epyc-kvm-dump.txt"
        for path in (str(dump) + "\0junk", os.fsencode(dump) + b"\0"):
            with self.subTest(path=path):
                with self.assertRaises(ValueError):
                    vornix.describe_file(path)

    def test_describe_file_is_the_commands_replay(self):
        files = sorted(FIXTURES.glob("*.txt"))
        self.assertGreater(len(files), 10)
        for path in files + [FIXTURES / "hwloc-epyc-turin-kvm"]:  # and hwloc-gather-cpuid's folder
            with self.subTest(file=path.name):
                self.assertEqual(vornix.describe_file(path), json.loads(command_json("--replay", str(path))))
        # Every form of a path names the same file.
        self.assertEqual(vornix.describe_file(str(files[0])), vornix.describe_file(os.fsencode(files[0])))

    def test_describe_file_reads_compressed_dumps_as_the_plain_one(self):
        plain = FIXTURES / "epyc-kvm-dump.txt"
        expected = vornix.describe_file(plain)
        with tempfile.TemporaryDirectory() as folder:
            # Told by their first bytes: no name says which.
            for kind, pack in (("gzip", gzip.compress), ("xz", lzma.compress)):
                with self.subTest(kind=kind):
                    packed = pathlib.Path(folder, kind + ".dump")
                    packed.write_bytes(pack(plain.read_bytes()))
                    self.assertEqual(vornix.describe_file(packed), expected)
            bomb = pathlib.Path(folder, "bomb")
            bomb.write_bytes(gzip.compress(plain.read_bytes() + b" " * (64 << 20)))
            with self.assertRaises(OSError) as caught:
                vornix.describe_file(bomb)
            self.assertEqual(caught.exception.errno, errno.EINVAL)
            self.assertIn("larger than 32 MiB", caught.exception.strerror)

    def test_describe_file_says_why_it_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            text = pathlib.Path(folder, "notes.txt")
            text.write_text("no leaves here\n")
            binary = pathlib.Path(folder, "data.bin")
            binary.write_bytes(b"CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n\0")
            cases = [
                (pathlib.Path(folder, "missing.txt"), FileNotFoundError, errno.ENOENT, "No such file"),
                # The sentence is UTF-8, the path in it as it was named.
                (pathlib.Path(folder, "m\u00e9moire-\u30c0\u30f3\u30d7.txt"), FileNotFoundError, errno.ENOENT,
                 "No such file"),
                (pathlib.Path(os.fsdecode(os.path.join(os.fsencode(folder), b"bytes-\xff\xfe.txt"))),
                 FileNotFoundError, errno.ENOENT, "No such file"),
                (pathlib.Path(folder), IsADirectoryError, errno.EISDIR, "Is a directory"),
                (text, OSError, errno.EINVAL, "no CPUID leaf 0"),
                (binary, OSError, errno.EINVAL, "binary data"),
            ]
            for path, kind, number, words in cases:
                with self.subTest(path=path.name):
                    with self.assertRaises(kind) as caught:
                        vornix.describe_file(path)
                    self.assertEqual(caught.exception.errno, number)
                    self.assertIn(str(path), caught.exception.strerror)
                    self.assertIn(words, caught.exception.strerror)


def c_library():
    # The very file the module loaded, wherever it found it.
    lib = ctypes.CDLL(vornix._lib._name, use_errno=True)
    lib.vornix_describe.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.vornix_describe.restype = ctypes.c_size_t
    lib.vornix_describe_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.vornix_describe_file.restype = ctypes.c_size_t
    lib.vornix_last_error.restype = ctypes.c_char_p
    return lib


class Buffers(unittest.TestCase):
    """The C calls' contract: sizes, terminating zero, errno, the sentence."""

    def test_sizes(self):
        lib = c_library()
        document = command_json("--no-clock")
        fixture = str(sorted(FIXTURES.glob("*.txt"))[0]).encode()
        replayed = command_json("--replay", fixture.decode())
        for call, expected in ((lambda b, n: lib.vornix_describe(b, n), document),
                               (lambda b, n: lib.vornix_describe_file(fixture, b, n), replayed)):
            needed = call(None, 0)
            self.assertEqual(needed, len(expected) + 1)
            for size in (needed, needed + 100):
                buffer = ctypes.create_string_buffer(b"\x55" * size, size)
                self.assertEqual(call(buffer, size), needed)
                self.assertEqual(buffer.raw[:needed], expected + b"\0")
            # Too small: an empty text, nothing of the document, nothing past the size.
            for size in (1, needed - 1):
                buffer = ctypes.create_string_buffer(b"\x55" * (size + 8), size + 8)
                self.assertEqual(call(buffer, size), needed)
                self.assertEqual(buffer.raw[:size + 8], b"\0" + b"\x55" * (size + 7))

    def test_errno_and_the_sentence_per_thread(self):
        lib = c_library()
        seen = {}

        def fail_here():
            seen["before"] = lib.vornix_last_error()
            ctypes.set_errno(0)
            seen["answer"] = lib.vornix_describe_file(None, None, 0)
            seen["errno"] = ctypes.get_errno()
            seen["after"] = lib.vornix_last_error()

        thread = threading.Thread(target=fail_here)
        thread.start()
        thread.join()
        self.assertEqual(seen, {"before": b"", "answer": 0, "errno": errno.EINVAL, "after": b"no file named"})
        # Another thread's failure is not this one's.
        self.assertEqual(lib.vornix_describe_file(b"/nonexistent/dump.txt", None, 0), 0)
        self.assertEqual(ctypes.get_errno(), errno.ENOENT)
        self.assertEqual(lib.vornix_last_error(), b"/nonexistent/dump.txt: No such file or directory")

    def test_first_calls_from_many_threads_at_once_agree(self):
        script = """
import threading, vornix
barrier = threading.Barrier(8)
answers = []
def ask():
    barrier.wait()
    answers.append(repr(vornix.describe()))
threads = [threading.Thread(target=ask) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
print(len(answers), len(set(answers)))
"""
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.split(), ["8", "1"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
