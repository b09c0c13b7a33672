"""Which x86 processor this is, from the processor itself.

The decoded view of libvornix.so.1 through ctypes::

    import vornix
    vornix.describe()["caches"]      # this machine, as `vornix --json --no-clock`
    vornix.has("avx2")               # True only where this process may use it
    vornix.feature("avx512f")        # vornix.ABSENT, USABLE, NOT_ENABLED or UNKNOWN
    vornix.describe_file("cpu.txt")  # a recorded dump

Names are Linux's (/proc/cpuinfo) or GCC's for __builtin_cpu_supports.
The first describe() reads every logical processor once; later calls parse
the document the library keeps. Any thread may call any function.

The library is looked for, in this order: the file $VORNIX_LIBRARY names;
a libvornix.so.1 beside this file (the build tree's copy of the module has
one); the system's loader (an installed libvornix1). __version__ is the
library's version, from include/vornix/version.h.
"""

from __future__ import annotations

import ctypes
import json
import os
import pathlib
import re
from typing import Any, Callable, Dict, NoReturn, Optional, Union

__all__ = ["describe", "describe_file", "has", "feature", "x86_64_level",
           "UNKNOWN", "ABSENT", "USABLE", "NOT_ENABLED", "__version__"]

# What feature() answers: vornix_feature's constants.
UNKNOWN = -1
ABSENT = 0
USABLE = 1
NOT_ENABLED = 2

_LIBRARY = "libvornix.so.1"
_HERE = pathlib.Path(__file__).resolve().parent


def _version() -> str:
    # Written by the build (setup.py, CMake) from include/vornix/version.h;
    # straight from the source tree the header itself is read.
    try:
        from ._version import __version__ as written
        return written
    except ImportError:
        pass
    header = _HERE.parent.parent / "include" / "vornix" / "version.h"
    try:
        parts = dict(re.findall(r"#define VORNIX_VERSION_([A-Z]+) +(\d+)", header.read_text()))
        return ".".join(parts[p] for p in ("MAJOR", "MINOR", "PATCH", "TWEAK"))
    except (OSError, KeyError):
        return "0+unknown"  # a copy made by hand; the module still works


__version__: str = _version()


def _open() -> ctypes.CDLL:
    # The environment's choice is final: falling back past a library named
    # on purpose would hide that it failed.
    chosen = os.environ.get("VORNIX_LIBRARY")
    places = [chosen] if chosen else [str(_HERE / _LIBRARY), _LIBRARY]
    reasons = []
    for place in places:
        if place != _LIBRARY and not os.path.exists(place):
            reasons.append(f"{place}: no such file")
            continue
        try:
            return ctypes.CDLL(place, use_errno=True)
        except OSError as error:
            reasons.append(str(error) if place == _LIBRARY else f"{place}: {error}")
    where = "$VORNIX_LIBRARY" if chosen else "beside the module, then through the system's loader"
    raise ImportError(f"vornix: {_LIBRARY} not found ({where}): " + "; ".join(reasons), name=__name__)


def _load() -> ctypes.CDLL:
    lib = _open()
    for name in ("vornix_feature", "vornix_has"):
        getattr(lib, name).argtypes = [ctypes.c_char_p]
        getattr(lib, name).restype = ctypes.c_int
    lib.vornix_x86_64_level.argtypes = []
    lib.vornix_x86_64_level.restype = ctypes.c_int
    lib.vornix_describe.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.vornix_describe.restype = ctypes.c_size_t
    lib.vornix_describe_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.vornix_describe_file.restype = ctypes.c_size_t
    lib.vornix_last_error.argtypes = []
    lib.vornix_last_error.restype = ctypes.c_char_p
    return lib


_lib = _load()


def _name(name: Union[str, bytes]) -> Optional[bytes]:
    """The name as the library takes it; None for one it cannot know."""
    if isinstance(name, bytes):
        encoded = name
    elif not isinstance(name, str):
        raise TypeError(f"a feature's name is a str, not {type(name).__name__}")
    else:
        try:
            encoded = name.encode("ascii")
        except UnicodeEncodeError:
            return None
    # The library reads up to the first zero: "avx2\0junk" would be asked
    # as "avx2". Refused, as open() refuses such a path.
    if b"\0" in encoded:
        raise ValueError("embedded null byte in a feature's name")
    return encoded


def feature(name: Union[str, bytes]) -> int:
    """USABLE, NOT_ENABLED (present, but the system keeps it back), ABSENT,
    or UNKNOWN for a name the library does not know. A name with a zero
    byte in it raises ValueError."""
    encoded = _name(name)
    return UNKNOWN if encoded is None else _lib.vornix_feature(encoded)


def has(name: Union[str, bytes]) -> bool:
    """True only where the feature is usable here: False for absent, not
    enabled, withheld and unknown names alike."""
    encoded = _name(name)
    return encoded is not None and _lib.vornix_has(encoded) == 1


def x86_64_level() -> int:
    """The x86-64 psABI level (1 to 4) usable here; 0 without long mode."""
    return _lib.vornix_x86_64_level()


def _fail() -> NoReturn:
    # The library's sentence names the file already.
    # UTF-8, and a path's bytes that are not come back as os.fsdecode gives them.
    raise OSError(ctypes.get_errno(), _lib.vornix_last_error().decode("utf-8", "surrogateescape"))


def _document(call: Callable[[Optional[ctypes.Array], int], int]) -> Dict[str, Any]:
    # The size first, then the document; a size that grew between the two
    # (never for this machine's) is asked again.
    size = call(None, 0)
    while size != 0:
        buffer = ctypes.create_string_buffer(size)
        needed = call(buffer, size)
        if needed == size:
            return json.loads(buffer.value.decode("utf-8"))
        size = needed
    _fail()


def describe() -> Dict[str, Any]:
    """This machine's decoded view as a dict: the document `vornix --json
    --no-clock` prints."""
    return _document(_lib.vornix_describe)


def describe_file(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> Dict[str, Any]:
    """The decoded view of the processor a recorded dump describes (what
    `vornix --replay FILE --json` prints). Raises OSError (FileNotFoundError,
    IsADirectoryError, ...) where the file cannot be read, with errno EINVAL
    where it is no dump; its strerror says why. A path with a zero byte in
    it raises ValueError, as open() does."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte in a path")
    return _document(lambda buffer, size: _lib.vornix_describe_file(encoded, buffer, size))
