"""vornix --svg: the picture is valid SVG and, rendered by a real browser
(Debian's headless Chromium; skipped where it is absent and cannot be
installed), shows one box per package, NUMA node, die, cache instance, core
and thread, each where it belongs and labelled, within about a screen's
width, no box or label over another; runs of identical boxes drawn once with
their count stand for every core and thread they hide. What belongs where
comes from the command's own --processors --json and --json, which the other
suites check against the kernel and the dumps. With VORNIX_SVG_PNG set, the
five pictures the closing note shows are written there as PNGs."""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = sys.argv.pop(1)
MORE = sys.argv.pop(1)
MODERN = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SVG = "{http://www.w3.org/2000/svg}"
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
MAX_WIDTH = 1600
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree
import pngcrop  # noqa: E402
import turin_dense  # noqa: E402

# Each box's rectangle and its label's, and the picture's, as the browser lays them out.
MEASURE = """<!DOCTYPE html><html><body style="margin:0">%s<pre id="boxes"></pre><script>
const boxes = [];
for (const g of document.querySelectorAll("svg g")) {
  const r = g.querySelector("rect").getBoundingClientRect(), t = g.querySelector("text").getBoundingClientRect();
  boxes.push({cls: g.getAttribute("class"), data: Object.assign({}, g.dataset), label: g.querySelector("text").textContent,
              rect: [r.left, r.top, r.right, r.bottom], text: [t.left, t.top, t.right, t.bottom]});
}
const p = document.querySelector("svg").getBoundingClientRect();
document.getElementById("boxes").textContent = JSON.stringify({page: [p.left, p.top, p.right, p.bottom], boxes});
</script></body></html>"""


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def chromium(url, *extra):
    profile = tempfile.mkdtemp(prefix="vornix-chromium-")
    try:
        # No sandbox (it will not start as root, nor in many containers), no
        # GPU, nothing fetched: it fails at once rather than waits.
        flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--hide-scrollbars", f"--user-data-dir={profile}"]
        result = subprocess.run([CHROMIUM, *flags, *extra, url], capture_output=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"chromium exited with {result.returncode}: " + result.stderr.decode()[-2000:])
        return result.stdout.decode()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def needs_chromium(test):
    """Skipped by name where Chromium is absent and this is no root to
    install it (scripts/lib.sh installs it as root): a failure where it is."""
    if CHROMIUM:
        return test
    if os.geteuid() == 0:
        def missing(self):
            self.fail("no chromium, though scripts/lib.sh installs it as root: run scripts/test as root")
        return missing
    return unittest.skip("no chromium installed, and not root to install it")(test)


def inside(inner, outer, slack=0.5):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and inner[2] <= outer[2] + slack and
            inner[3] <= outer[3] + slack)


def overlap(a, b, slack=0.5):
    return min(a[2], b[2]) - max(a[0], b[0]) > slack and min(a[3], b[3]) - max(a[1], b[1]) > slack


def cpu_list(text):
    """"0-3,8" -> {0, 1, 2, 3, 8}"""
    out = set()
    for part in filter(None, text.split(",")):
        first, _, last = part.partition("-")
        out.update(range(int(first), int(last or first) + 1))
    return out


def size_text(kb):
    return f"{kb // 1024} MB" if kb >= 1024 and kb % 1024 == 0 else f"{kb} KB"


class Picture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="vornix-svg-")
        cls.turin = os.path.join(cls.folder, "turin-dense.txt")
        turin_dense.write(cls.turin, 1)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    # name, the dump (None: this machine), and what the closing note calls its PNG
    def cases(self):
        return [("fixture epyc-kvm-dump.txt", os.path.join(FIXTURES, "epyc-kvm-dump.txt"), None),
                ("fixture doc-intel-p3-katmai.txt", os.path.join(FIXTURES, "doc-intel-p3-katmai.txt"), None),
                ("fixture qemu-skylake-server.txt", os.path.join(FIXTURES, "qemu-skylake-server.txt"), None),
                ("a Pentium, one processor", os.path.join(FIXTURES, "doc-intel-p54c.txt"), "pentium"),
                ("a Turin Dense, 192 cores", self.turin, "turin-dense"),
                ("this machine", None, None),
                # three types of core, a hybrid laptop's
                ("GenuineIntel00A06A4_MeteorLake_10_CPUID.txt", os.path.join(MORE, "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt"),
                 "meteor-lake"),
                ("GenuineIntel00B0671_RaptorLake_01_CPUID.txt", os.path.join(MORE, "GenuineIntel00B0671_RaptorLake_01_CPUID.txt"),
                 None),
                # two types, two complexes on one die
                ("AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt",
                 os.path.join(MORE, "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt"), None),
                # a 7950X3D: its two dies' L3s differ
                ("AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt", os.path.join(MORE, "AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt"),
                 "ryzen-7950x3d"),
                # two packages of 64 cores
                ("AuthenticAMD0830F10_K17_Rome_CPUID.txt", os.path.join(MODERN, "AuthenticAMD0830F10_K17_Rome_CPUID.txt"),
                 "epyc-rome-2s")]

    def each(self, only_pictures=False):
        """(name, arguments, PNG name), each in a subtest of its own; those whose dump is not here skipped by name."""
        for name, dump, picture in self.cases():
            if only_pictures and not picture:
                continue
            yield name, dump, ["--replay", dump] if dump else [], picture

    def present(self, dump):
        if dump is not None and not os.path.exists(dump):
            self.skipTest(f"{dump} not here")

    def expected(self, args):
        report = json.loads(run(*args, "--json").stdout)
        rows = [r for r in json.loads(run(*args, "--processors", "--json").stdout)["processors"]
                if r["package"] is not None]
        caches = {}
        for r in rows:
            for c in r["caches"]:
                caches.setdefault((r["package"], c["level"], c["type"], c["index"]), set()).add(r["core"])
        return report, rows, caches

    def hidden(self, collapsed):
        """The cores and processors runs of identical boxes stand for, each once."""
        cores, processors = set(), set()
        for g in collapsed:
            more, threads = cpu_list(g["cores"]), cpu_list(g["processors"])
            self.assertFalse(cores & more or processors & threads, g)
            cores |= more
            processors |= threads
        return cores, processors

    def test_the_svg_is_valid_and_has_a_box_for_everything(self):
        for name, dump, args, _ in self.each():
            with self.subTest(name):
                self.present(dump)
                self.check_boxes(args)

    def check_boxes(self, args):
        result = run(*args, "--svg", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        root = ET.fromstring(result.stdout)  # well-formed XML, or this raises
        self.assertEqual(root.tag, SVG + "svg")
        self.assertEqual(root.get("viewBox"), f"0 0 {root.get('width')} {root.get('height')}")
        self.assertLessEqual(int(root.get("width")), MAX_WIDTH)
        report, rows, caches = self.expected(args)
        groups = root.findall(SVG + "g")
        by_class = {}
        for g in groups:
            by_class.setdefault(g.get("class"), []).append(g)
            self.assertIsNotNone(g.find(SVG + "rect"))
            self.assertTrue(g.find(SVG + "text").text)
        self.assertEqual(len(by_class["machine"]), 1)
        self.assertEqual(len(by_class["package"]), len({r["package"] for r in rows}))
        # Every core and thread drawn once, or counted in one collapsed run.
        hidden_cores, hidden_processors = self.hidden(
            [{"cores": g.get("data-cores"), "processors": g.get("data-processors")}
             for g in by_class.get("collapsed", [])])
        drawn_cores = [int(g.get("data-core")) for g in by_class["core"]]
        self.assertEqual(len(drawn_cores), len(set(drawn_cores)))
        self.assertFalse(set(drawn_cores) & hidden_cores)
        self.assertEqual(set(drawn_cores) | hidden_cores, {r["core"] for r in rows})
        drawn = [int(g.get("data-processor")) for g in by_class["pu"]]
        self.assertEqual(sorted(drawn + sorted(hidden_processors)), sorted(r["processor"] for r in rows))
        # Each cache instance drawn once, unless all that share it are in a run.
        shown = {k for k, sharing in caches.items() if not sharing <= hidden_cores}
        self.assertEqual(len(by_class.get("cache", [])), len(shown))
        self.assertEqual(len(by_class.get("die", [])), len({r["die"] for r in rows if r["die"] is not None}))
        self.assertEqual(len(by_class.get("numa", [])), len({r["node"] for r in rows if r.get("node") is not None}))
        # Each cache's size as its variant has it, where the processors on it
        # are those the variant lists (by their place in the order read).
        place = {r["processor"]: i for i, r in enumerate(rows)}
        on = {}
        for r in rows:
            for c in r["caches"]:
                on.setdefault((c["level"], c["type"], c["index"]), set()).add(place[r["processor"]])
        for g in by_class.get("cache", []):
            level, kind, index = int(g.get("data-level")), g.get("data-kind"), int(g.get("data-index"))
            info = next(c for c in report["caches"] if c["level"] == level and c["type"] == kind)
            size = next((v["sizeKb"] for v in info["variants"]
                         if on[(level, kind, index)] <= set(v["processors"])), info["sizeKb"])
            label = g.find(SVG + "text").text
            self.assertEqual(label, g.get("data-type") + (" " + size_text(size) if size else ""))
        # The legend: each type of core drawn, its role and its design.
        legend = [g.find(SVG + "text").text for g in by_class["legend"]]
        roles = {"performance": "P-core", "efficiency": "E-core", "low-power efficiency": "LP E-core"}
        designs = {t["type"]: t["microarchitecture"] for t in report["coreTypes"]}
        kinds = [k for k in ("performance", "efficiency", "low-power efficiency", "uniform")
                 if k in {r["coreType"] for r in rows}]
        self.assertEqual(legend, [roles.get(k, "Core") + (": " + (designs.get(k) or report["microarchitecture"])
                                                             if designs.get(k) or report["microarchitecture"] else "")
                                  for k in kinds])
        # The same picture into a file.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "machine.svg")
            self.assertEqual(run(*args, "--svg", path).returncode, 0)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), result.stdout)

    def test_what_the_pictures_say(self):
        """What a reader looks for: a cache's size where two differ, each
        type's design, the count of what a run hides."""
        for name, dump, labels, collapsed in (
                ("AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt", os.path.join(MORE, "AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt"),
                 ["Core: Zen 4", "L3 96 MB", "L3 32 MB", "L2 1 MB", "L1d 32 KB"], 0),
                ("GenuineIntel00B0671_RaptorLake_01_CPUID.txt", os.path.join(MORE, "GenuineIntel00B0671_RaptorLake_01_CPUID.txt"),
                 ["P-core: Raptor Cove", "E-core: Gracemont", "L2 2 MB", "L2 4 MB", "L1d 48 KB", "L1i 64 KB"], 0),
                ("GenuineIntel00A06A4_MeteorLake_10_CPUID.txt", os.path.join(MORE, "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt"),
                 ["P-core: Redwood Cove", "E-core: Crestmont", "LP E-core: Crestmont", "L3 24 MB"], 0),
                ("AuthenticAMD0830F10_K17_Rome_CPUID.txt", os.path.join(MODERN, "AuthenticAMD0830F10_K17_Rome_CPUID.txt"),
                 ["Core: Zen 2", "L3 16 MB", "×14 identical L3 16 MB groups: cores 4-59",
                  "×14 identical L3 16 MB groups: cores 68-123"], 2),
                ("a Turin Dense", self.turin, ["Core: Zen 5c", "×10 identical L3 32 MB groups: cores 16-175"], 1),
                ("a Pentium", os.path.join(FIXTURES, "doc-intel-p54c.txt"), ["Core: P5", "Package 0", "Core 0", "PU 0"], 0)):
            with self.subTest(name):
                if not os.path.exists(dump):
                    self.skipTest(f"{dump} not here")
                root = ET.fromstring(run("--replay", dump, "--svg", "-").stdout)
                texts = [g.find(SVG + "text").text for g in root.findall(SVG + "g")]
                for label in labels:
                    self.assertTrue(label in texts, f"no box says {label!r}")
                self.assertEqual(len([g for g in root.findall(SVG + "g") if g.get("class") == "collapsed"]), collapsed)

    def test_under_an_affinity_mask_the_title_says_how_many_were_read(self):
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 2 or not shutil.which("taskset"):
            self.skipTest("this process may run on one processor only, or there is no taskset")
        result = subprocess.run(["taskset", "-c", str(allowed[0])] + PREFIX + [TOOL, "--svg", "-"], capture_output=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        root = ET.fromstring(result.stdout)
        online = json.loads(run("--processors", "--json").stdout)["processors"]
        total = len([r for r in online if r["online"]])
        self.assertTrue(root.find(SVG + "title").text.endswith(f" (1 of {total} processors read)"),
                        root.find(SVG + "title").text)
        self.assertEqual([g.get("data-processor") for g in root.findall(SVG + "g") if g.get("class") == "pu"],
                         [str(allowed[0])])

    def test_a_brand_of_xmls_own_characters_is_written_as_text(self):
        brand = 'AT&T <R&D> "Q" 16-Core Processor'
        words = (brand.encode().ljust(47, b" ") + b"\0")
        leaves = {0x80000002 + i: [int.from_bytes(words[16 * i + 4 * r:16 * i + 4 * r + 4], "little") for r in range(4)]
                  for i in range(3)}
        with open(os.path.join(FIXTURES, "epyc-kvm-dump.txt")) as f:
            lines = f.read().splitlines()
        for n, line in enumerate(lines):
            for leaf, regs in leaves.items():
                if line.startswith(f"CPUID {leaf:08X}:"):
                    lines[n] = f"CPUID {leaf:08X}: " + "-".join(f"{r:08X}" for r in regs)
        with tempfile.TemporaryDirectory() as folder:
            dump = os.path.join(folder, "brand.txt")
            with open(dump, "w") as f:
                f.write("\n".join(lines) + "\n")
            result = run("--replay", dump, "--svg", "-")
            self.assertEqual(result.returncode, 0, result.stderr)
            root = ET.fromstring(result.stdout)  # well-formed XML, or this raises
            texts = [t.text or "" for t in root.iter(SVG + "text")] + [t.text or "" for t in root.iter(SVG + "title")]
            self.assertTrue(any(brand in t for t in texts), texts[:3])

    def test_refusals(self):
        epyc = os.path.join(FIXTURES, "epyc-kvm-dump.txt")
        for args, status, needle in (
                (["--svg", "-", "--json"], 2, "--svg cannot be combined with --json"),
                (["--svg", "-", "--replay", epyc, epyc], 2, "one file"),
                (["--svg", ""], 2, "--svg needs a file name"),
                (["--svg", "-", "--replay", os.path.join(FIXTURES, "absent.txt")], 1, "absent.txt"),
                (["--svg", "/nonexistent/folder/m.svg"], 1, "cannot write /nonexistent/folder/m.svg")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(needle, result.stderr.decode())
                self.assertEqual(len(result.stderr.decode().splitlines()), 1)

    @needs_chromium
    def test_rendered_each_box_stands_where_it_belongs_with_its_label(self):
        for name, dump, args, _ in self.each():
            with self.subTest(name):
                self.present(dump)
                self.check_rendered(args)

    def check_rendered(self, args):
        with tempfile.TemporaryDirectory() as folder:
            svg = run(*args, "--svg", "-").stdout.decode()
            path = os.path.join(folder, "machine.svg")
            with open(path, "w", encoding="utf-8") as f:
                f.write(svg)
            # The browser's own parser takes it as an SVG document.
            dom = chromium("file://" + path, "--dump-dom")
            self.assertNotIn("parsererror", dom)
            self.assertIn("<svg", dom)
            page = os.path.join(folder, "measure.html")
            with open(page, "w", encoding="utf-8") as f:
                f.write(MEASURE % svg.split("?>", 1)[1])
            dom = chromium("file://" + page, "--dump-dom")
            measured = json.loads(ET.fromstring(dom[dom.index('<pre id="boxes">'):dom.index("</pre>") + 6]).text)
            boxes, picture = measured["boxes"], measured["page"]
            _, rows, caches = self.expected(args)
            self.assertLessEqual(picture[2] - picture[0], MAX_WIDTH)
            for b in boxes:
                self.assertGreater(b["rect"][2] - b["rect"][0], 0, b)
                self.assertGreater(b["rect"][3] - b["rect"][1], 0, b)
                self.assertGreater(b["text"][2] - b["text"][0], 0, b)  # the label is drawn
                self.assertTrue(inside(b["rect"], picture), b)  # on the page
                self.assertTrue(inside(b["text"], b["rect"], slack=1), b)  # and fits its box
            # Boxes stand inside one another or apart; a label over no box
            # but those around its own.
            for i, a in enumerate(boxes):
                for b in boxes[i + 1:]:
                    self.assertTrue(inside(a["rect"], b["rect"]) or inside(b["rect"], a["rect"]) or
                                    not overlap(a["rect"], b["rect"]), (a, b))
                for b in boxes:
                    if b is not a and not inside(a["rect"], b["rect"]):
                        self.assertFalse(overlap(a["text"], b["rect"]), (a, b))
            machine = next(b for b in boxes if b["cls"] == "machine")
            packages = {int(b["data"]["package"]): b for b in boxes if b["cls"] == "package"}
            cores = {int(b["data"]["core"]): b for b in boxes if b["cls"] == "core"}
            pus = {int(b["data"]["processor"]): b for b in boxes if b["cls"] == "pu"}
            runs = [b for b in boxes if b["cls"] == "collapsed"]
            for b in runs:  # a run stands for its cores, where they would be
                cores.update({c: b for c in cpu_list(b["data"]["cores"])})
                pus.update({p: b for p in cpu_list(b["data"]["processors"])})
            for p in packages.values():
                self.assertTrue(inside(p["rect"], machine["rect"]))
            dies = {int(b["data"]["die"]): b for b in boxes if b["cls"] == "die"}
            nodes = {int(b["data"]["node"]): b for b in boxes if b["cls"] == "numa"}
            for r in rows:
                if r["die"] is not None:
                    self.assertTrue(inside(cores[r["core"]]["rect"], dies[r["die"]]["rect"]), r)
                    self.assertTrue(inside(dies[r["die"]]["rect"], packages[r["package"]]["rect"]), r)
                if r.get("node") is not None:
                    self.assertTrue(inside(cores[r["core"]]["rect"], nodes[r["node"]]["rect"]), r)
                self.assertTrue(inside(pus[r["processor"]]["rect"], cores[r["core"]]["rect"]), r)
                self.assertTrue(inside(cores[r["core"]]["rect"], packages[r["package"]]["rect"]), r)
            # Each cache spans exactly the cores that share it, over them, and
            # no other core stands among them.
            drawn = [b for b in boxes if b["cls"] == "cache"]
            for b in drawn:
                level, kind = int(b["data"]["level"]), b["data"]["kind"]
                package = next(p for p, box in packages.items() if inside(b["rect"], box["rect"]))
                sharing = caches[(package, level, kind, int(b["data"]["index"]))]
                under = [cores[c]["rect"] for c in sharing]
                left, right = min(r[0] for r in under), max(r[2] for r in under)
                self.assertAlmostEqual(b["rect"][0], left, delta=0.5)
                self.assertAlmostEqual(b["rect"][2], right, delta=0.5)
                self.assertTrue(all(r[1] >= b["rect"][3] for r in under), b)
                self.assertTrue(b["label"].startswith(b["data"]["type"]), b)
                span = [left, b["rect"][1], right, max(r[3] for r in under)]
                others = [c for c, box in cores.items() if c not in sharing and overlap(box["rect"], span) and
                          box not in [cores[s] for s in sharing]]
                self.assertEqual(others, [], b)

    @needs_chromium
    def test_png_of_each_picture(self):
        """Chromium's screenshot of the five pictures the closing note shows,
        each whole: as large as the picture, its frame drawn to the last
        pixel. Written to $VORNIX_SVG_PNG where it is set."""
        keep = os.environ.get("VORNIX_SVG_PNG")
        for name, dump, args, picture in self.each(only_pictures=True):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                self.present(dump)
                path = os.path.join(folder, "machine.svg")
                self.assertEqual(run(*args, "--svg", path).returncode, 0)
                root = ET.parse(path).getroot()
                width, height = int(root.get("width")), int(root.get("height"))
                shot = os.path.join(folder, "shot.png")
                chromium("file://" + path, f"--screenshot={shot}", f"--window-size={max(width, 600)},{max(height, 400)}")
                with open(shot, "rb") as f:
                    png, pixel = pngcrop.crop(f.read(), width, height)
                # The machine's frame, down the right and along the bottom.
                for x, y in ((width - 1, height // 2), (width // 2, height - 1), (0, height // 2), (width // 2, 0)):
                    self.assertLess(max(pixel(x, y)), 192, (x, y, pixel(x, y)))
                self.assertEqual(pixel(width // 2, height - 3), (255, 255, 255))  # inside it, white
                if keep:
                    os.makedirs(keep, exist_ok=True)
                    with open(os.path.join(keep, f"{picture}-{width}x{height}.png"), "wb") as f:
                        f.write(png)


if __name__ == "__main__":
    unittest.main(verbosity=2)
