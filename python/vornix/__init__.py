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
"""

import ctypes
import json
import os

__all__ = ["describe", "describe_file", "has", "feature", "x86_64_level",
           "UNKNOWN", "ABSENT", "USABLE", "NOT_ENABLED"]

# What feature() answers: vornix_feature's constants.
UNKNOWN = -1
ABSENT = 0
USABLE = 1
NOT_ENABLED = 2

_LIBRARY = "libvornix.so.1"


def _load():
    lib = ctypes.CDLL(_LIBRARY, use_errno=True)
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


def _name(name):
    """The name as the library takes it; None for one it cannot know."""
    if isinstance(name, bytes):
        return name
    if not isinstance(name, str):
        raise TypeError(f"a feature's name is a str, not {type(name).__name__}")
    try:
        return name.encode("ascii")
    except UnicodeEncodeError:
        return None


def feature(name):
    """USABLE, NOT_ENABLED (present, but the system keeps it back), ABSENT,
    or UNKNOWN for a name the library does not know."""
    encoded = _name(name)
    return UNKNOWN if encoded is None else _lib.vornix_feature(encoded)


def has(name):
    """True only where the feature is usable here: False for absent, not
    enabled, withheld and unknown names alike."""
    encoded = _name(name)
    return encoded is not None and _lib.vornix_has(encoded) == 1


def x86_64_level():
    """The x86-64 psABI level (1 to 4) usable here; 0 without long mode."""
    return _lib.vornix_x86_64_level()


def _fail():
    # The library's sentence names the file already.
    raise OSError(ctypes.get_errno(), _lib.vornix_last_error().decode("utf-8", "replace"))


def _document(call):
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


def describe():
    """This machine's decoded view as a dict: the document `vornix --json
    --no-clock` prints."""
    return _document(_lib.vornix_describe)


def describe_file(path):
    """The decoded view of the processor a recorded dump describes (what
    `vornix --replay FILE --json` prints). Raises OSError (FileNotFoundError,
    IsADirectoryError, ...) where the file cannot be read, with errno EINVAL
    where it is no dump; its strerror says why."""
    encoded = os.fsencode(path)
    return _document(lambda buffer, size: _lib.vornix_describe_file(encoded, buffer, size))
