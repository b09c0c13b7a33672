"""The Python module as its users get it: pip, the build tree, cmake --install.

    test_packaging.py SOURCE_DIR BUILD_DIR LIBRARY CMAKE

Runs under the interpreter the build found; every import happens in a
child process with neither LD_LIBRARY_PATH nor VORNIX_LIBRARY set, so what
it finds, it found itself.
"""
import json
import os
import pathlib
import re
import shutil
import site
import subprocess
import sys
import sysconfig
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()
BUILD = pathlib.Path(sys.argv.pop(1)).resolve()
LIBRARY = pathlib.Path(sys.argv.pop(1))
CMAKE = sys.argv.pop(1)

# What a child prints: where the module is, its version, the library it
# loaded and two answers.
PROBE = """
import json, os, vornix
maps = {l.split()[-1] for l in open("/proc/self/maps") if "libvornix.so" in l}
print(json.dumps({"module": vornix.__file__, "version": vornix.__version__,
                  "library": sorted(os.path.realpath(p) for p in maps),
                  "describe": vornix.describe(), "sse2": vornix.feature("sse2")}))
"""


def header_version():
    text = (SOURCE / "include" / "vornix" / "version.h").read_text()
    parts = dict(re.findall(r"#define VORNIX_VERSION_([A-Z]+) +(\d+)", text))
    return ".".join(parts[p] for p in ("MAJOR", "MINOR", "PATCH", "TWEAK"))


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "VORNIX_LIBRARY", "PYTHONPATH")}
    env.update(PYTHONDONTWRITEBYTECODE="1", **extra)
    return env


def run(command, **extra):
    return subprocess.run(command, capture_output=True, text=True, cwd="/", env=clean_env(**extra), timeout=300)


def probe(python, **extra):
    out = run([python, "-c", PROBE], **extra)
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    return json.loads(out.stdout)


class Checks:
    """What every way of getting the module must give."""

    @classmethod
    def setUpClass(cls):
        out = subprocess.run([str(BUILD / "vornix"), "--json", "--no-clock"], capture_output=True, timeout=120)
        cls.report = json.loads(out.stdout)

    def assert_answers(self, seen, module_dir, library):
        self.assertEqual(pathlib.Path(seen["module"]).parent.resolve(), pathlib.Path(module_dir).resolve())
        self.assertEqual(seen["version"], header_version())
        self.assertEqual(seen["library"], [os.path.realpath(library)])
        self.assertEqual(seen["describe"], self.report)
        self.assertIn(seen["sse2"], (0, 1, 2))


class BuildTree(Checks, unittest.TestCase):
    def test_the_build_trees_copy_imports_with_its_library_beside_it(self):
        seen = probe(sys.executable, PYTHONPATH=str(BUILD / "python"))
        self.assert_answers(seen, BUILD / "python" / "vornix", LIBRARY)

    def test_a_library_named_but_missing_is_an_import_error_naming_it(self):
        missing = "/nonexistent/libvornix.so.1"
        out = run([sys.executable, "-c", "import vornix"], PYTHONPATH=str(BUILD / "python"), VORNIX_LIBRARY=missing)
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("ImportError", out.stderr)
        self.assertIn(f"{missing}: no such file", out.stderr)


class Pip(Checks, unittest.TestCase):
    """pip install . from a copy of the tree into a fresh venv, offline."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.scratch = tempfile.TemporaryDirectory()
        root = pathlib.Path(cls.scratch.name)
        tree = root / "tree"
        # The tree as a clone has it, not the builds under it.
        shutil.copytree(SOURCE, tree, ignore=lambda folder, names: [
            n for n in names if n in (".git",) or (pathlib.Path(folder) == SOURCE and n == "build")])
        # The interpreter's own packages visible: Debian's setuptools and
        # wheel, since nothing can be fetched.
        # This interpreter, else Debian's, whichever can build offline.
        venv = root / "venv"
        cls.python = str(venv / "bin" / "python")
        cls.missing = None
        base = next((python for python in (sys.executable, "/usr/bin/python3") if os.path.exists(python) and
                     run([python, "-c", "import setuptools, wheel, venv"]).returncode == 0), None)
        if base is None:
            # Each case skips on its own, so that every one is counted.
            cls.missing = (f"neither {sys.executable} nor /usr/bin/python3 has setuptools and wheel to build "
                           "with offline (Debian's python3-setuptools, python3-wheel)")
            return
        made = run([base, "-m", "venv", "--system-site-packages", str(venv)])
        if made.returncode != 0:
            raise AssertionError(made.stderr)
        out = run([cls.python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", str(tree)])
        if out.returncode != 0:
            raise AssertionError(out.stdout + out.stderr)
        cls.site = run([cls.python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"]).stdout.strip()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        if self.missing:
            self.skipTest(self.missing)

    def test_the_installed_module_has_its_version_and_type_marker(self):
        module = pathlib.Path(self.site, "vornix")
        self.assertTrue((module / "py.typed").is_file())
        out = run([self.python, "-c", "import importlib.metadata as m; print(m.version('vornix'))"])
        self.assertEqual(out.stdout.strip(), header_version(), out.stderr)

    def test_the_library_is_found_beside_the_module_or_where_named(self):
        module = pathlib.Path(self.site, "vornix")
        beside = module / "libvornix.so.1"
        try:
            shutil.copy(LIBRARY, beside)
            self.assert_answers(probe(self.python), module, beside)
        finally:
            beside.unlink()
        self.assert_answers(probe(self.python, VORNIX_LIBRARY=str(LIBRARY)), module, LIBRARY)

    def test_without_a_library_the_error_names_where_it_looked(self):
        # The system's loader may hold an installed libvornix1; a library
        # named on purpose is never passed over for it.
        out = run([self.python, "-c", "import vornix"], VORNIX_LIBRARY=str(pathlib.Path(self.site, "none.so")))
        self.assertIn("ImportError: vornix: libvornix.so.1 not found ($VORNIX_LIBRARY)", out.stderr)
        self.assertIn("none.so: no such file", out.stderr)


class Install(unittest.TestCase):
    """cmake --install puts the module where this interpreter reads it from."""

    def site_folder(self, prefix):
        out = run([sys.executable, str(SOURCE / "cmake" / "python_site.py"), prefix])
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def test_the_interpreters_own_prefixes_get_a_folder_on_its_path(self):
        on_path = {os.path.abspath(p) for p in sys.path if p}
        for prefix in sorted({sys.prefix, sys.base_prefix, "/usr", "/usr/local"}):
            with self.subTest(prefix=prefix):
                own = [p for p in site.getsitepackages() if os.path.abspath(p) in on_path
                       and os.path.abspath(p).startswith(prefix + os.sep)]
                if own:
                    folder = self.site_folder(prefix)
                    self.assertIn(folder, on_path)
                    self.assertTrue(folder.startswith(prefix + os.sep), folder)

    def test_cmake_install_puts_the_module_there(self):
        with tempfile.TemporaryDirectory() as scratch:
            prefix = os.path.join(scratch, "prefix")
            staged = os.path.join(scratch, "staged")
            # A folder of its own, then a prefix of the interpreter's staged
            # into DESTDIR, as a packager does.
            cases = [(prefix, {}, prefix, sysconfig.get_path("purelib", "posix_prefix",
                                                             vars={"base": prefix, "platbase": prefix})),
                     ("/usr/local", {"DESTDIR": staged}, staged, staged + self.site_folder("/usr/local"))]
            for given, env, root, expected in cases:
                with self.subTest(prefix=given, **env):
                    out = run([CMAKE, "--install", str(BUILD), "--prefix", given, "--component", "PythonSite"], **env)
                    self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                    found = sorted(str(p.parent) for p in pathlib.Path(root).rglob("vornix/__init__.py"))
                    self.assertEqual(found, [os.path.join(expected, "vornix")])
                    names = sorted(p.name for p in pathlib.Path(expected, "vornix").iterdir())
                    self.assertEqual(names, ["__init__.py", "_version.py", "py.typed"])
            # The installed module works from there on the build's library.
            seen = probe(sys.executable, PYTHONPATH=cases[0][3], VORNIX_LIBRARY=str(LIBRARY))
            self.assertEqual(seen["version"], header_version())


if __name__ == "__main__":
    unittest.main(verbosity=2)
