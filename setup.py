"""The version from include/vornix/version.h, the one place it lives; the
rest of the package is described in pyproject.toml."""
import pathlib
import re

from setuptools import setup
from setuptools.command.build_py import build_py

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    header = (ROOT / "include" / "vornix" / "version.h").read_text()
    parts = dict(re.findall(r"#define VORNIX_VERSION_([A-Z]+) +(\d+)", header))
    return ".".join(parts[p] for p in ("MAJOR", "MINOR", "PATCH", "TWEAK"))


class BuildPy(build_py):
    """Writes vornix/_version.py beside the module, since the header is not
    installed with it."""

    def run(self):
        super().run()
        target = pathlib.Path(self.build_lib, "vornix", "_version.py")
        target.write_text(f'__version__ = "{version()}"\n')


# What pip's build leaves in the tree goes under build/, beside CMake's flavours.
STAGE = "build/python-package"
(ROOT / STAGE).mkdir(parents=True, exist_ok=True)  # egg_info wants it there already
setup(version=version(), cmdclass={"build_py": BuildPy},
      options={"build": {"build_base": STAGE}, "egg_info": {"egg_base": STAGE}})
