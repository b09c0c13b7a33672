"""Where this interpreter keeps pure-Python modules under PREFIX.

    python_site.py PREFIX

Prints the folder. Under one of the interpreter's own prefixes, the folder
of the scheme it reads from there (Debian's /usr/local/lib/python3.X/dist-packages
for /usr/local, /usr/lib/python3/dist-packages for /usr, a venv's
site-packages for the venv); under any other, posix_prefix's purelib with
PREFIX as its base, where PYTHONPATH or a venv's .pth can point.
"""
import os
import sys
import sysconfig


def site_folder(prefix):
    prefix = os.path.abspath(prefix)
    on_path = {os.path.abspath(p) for p in sys.path if p}
    own = []
    for scheme in sysconfig.get_scheme_names():
        try:
            path = os.path.abspath(sysconfig.get_path("purelib", scheme))
        except KeyError:
            continue
        if path in on_path and path.startswith(prefix + os.sep):
            own.append(path)
    if own:
        # /usr holds /usr/local's folder too: the nearest is the prefix's own.
        return min(own, key=lambda p: p.count(os.sep))
    return sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})


if __name__ == "__main__":
    print(site_folder(sys.argv[1]))
