"""vornix --svg: the picture is valid SVG and, rendered by a real browser
(Debian's headless Chromium, skipped where it is absent), shows one box per
package, cache instance, core and thread, each where it belongs and labelled.
What belongs where comes from the command's own --processors --json, which
the other suites check against the kernel and the dumps."""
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
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
SVG = "{http://www.w3.org/2000/svg}"
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

# Each box's rectangle and its label's, as the browser lays them out.
MEASURE = """<!DOCTYPE html><html><body style="margin:0">%s<pre id="boxes"></pre><script>
const boxes = [];
for (const g of document.querySelectorAll("svg g")) {
  const r = g.querySelector("rect").getBoundingClientRect(), t = g.querySelector("text").getBoundingClientRect();
  boxes.push({cls: g.getAttribute("class"), data: Object.assign({}, g.dataset), label: g.querySelector("text").textContent,
              rect: [r.left, r.top, r.right, r.bottom], text: [t.left, t.top, t.right, t.bottom]});
}
document.getElementById("boxes").textContent = JSON.stringify(boxes);
</script></body></html>"""


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def chromium(url, *extra):
    profile = tempfile.mkdtemp(prefix="vornix-chromium-")
    try:
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        result = subprocess.run([CHROMIUM, *flags, *extra, url], capture_output=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(result.stderr.decode()[-2000:])
        return result.stdout.decode()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def inside(inner, outer, slack=0.5):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and inner[2] <= outer[2] + slack and
            inner[3] <= outer[3] + slack)


class Picture(unittest.TestCase):
    def cases(self):
        cases = [("fixture " + name, ["--replay", os.path.join(FIXTURES, name)])
                 for name in ("epyc-kvm-dump.txt", "doc-intel-p3-katmai.txt", "qemu-skylake-server.txt")]
        cases.append(("this machine", []))
        for name in ("GenuineIntel00A06A4_MeteorLake_10_CPUID.txt",  # three types of core
                     "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt"):  # two types and two dies
            if os.path.exists(os.path.join(MORE, name)):
                cases.append((name, ["--replay", os.path.join(MORE, name)]))
        return cases

    def expected(self, args):
        rows = [r for r in json.loads(run(*args, "--processors", "--json").stdout)["processors"]
                if r["package"] is not None]
        caches = {}
        for r in rows:
            for c in r["caches"]:
                caches.setdefault((r["package"], c["level"], c["type"], c["index"]), set()).add(r["core"])
        return rows, caches

    def test_the_svg_is_valid_and_has_a_box_for_everything(self):
        for name, args in self.cases():
            with self.subTest(name):
                result = run(*args, "--svg", "-")
                self.assertEqual(result.returncode, 0, result.stderr)
                root = ET.fromstring(result.stdout)  # well-formed XML, or this raises
                self.assertEqual(root.tag, SVG + "svg")
                self.assertEqual(root.get("viewBox"), f"0 0 {root.get('width')} {root.get('height')}")
                rows, caches = self.expected(args)
                groups = root.findall(SVG + "g")
                by_class = {}
                for g in groups:
                    by_class.setdefault(g.get("class"), []).append(g)
                    self.assertIsNotNone(g.find(SVG + "rect"))
                    self.assertTrue(g.find(SVG + "text").text)
                self.assertEqual(len(by_class["machine"]), 1)
                self.assertEqual(len(by_class["package"]), len({r["package"] for r in rows}))
                self.assertEqual(len(by_class["core"]), len({r["core"] for r in rows}))
                self.assertEqual(sorted(int(g.get("data-processor")) for g in by_class["pu"]),
                                 sorted(r["processor"] for r in rows))
                self.assertEqual(len(by_class.get("cache", [])), len(caches))
                self.assertEqual(len(by_class.get("die", [])), len({r["die"] for r in rows if r["die"] is not None}))
                # The same picture into a file.
                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "machine.svg")
                    self.assertEqual(run(*args, "--svg", path).returncode, 0)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), result.stdout)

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

    @unittest.skipUnless(CHROMIUM, "no Chromium here")
    def test_rendered_each_box_stands_where_it_belongs_with_its_label(self):
        for name, args in self.cases():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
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
                boxes = json.loads(ET.fromstring(dom[dom.index('<pre id="boxes">'):dom.index("</pre>") + 6]).text)
                rows, caches = self.expected(args)
                for b in boxes:
                    self.assertGreater(b["rect"][2] - b["rect"][0], 0, b)
                    self.assertGreater(b["rect"][3] - b["rect"][1], 0, b)
                    self.assertGreater(b["text"][2] - b["text"][0], 0, b)  # the label is drawn
                    self.assertTrue(inside(b["text"], b["rect"], slack=1), b)  # and fits its box
                machine = next(b for b in boxes if b["cls"] == "machine")
                packages = {int(b["data"]["package"]): b for b in boxes if b["cls"] == "package"}
                cores = {int(b["data"]["core"]): b for b in boxes if b["cls"] == "core"}
                pus = {int(b["data"]["processor"]): b for b in boxes if b["cls"] == "pu"}
                for p in packages.values():
                    self.assertTrue(inside(p["rect"], machine["rect"]))
                dies = {int(b["data"]["die"]): b for b in boxes if b["cls"] == "die"}
                for r in rows:
                    if r["die"] is not None:
                        self.assertTrue(inside(cores[r["core"]]["rect"], dies[r["die"]]["rect"]), r)
                        self.assertTrue(inside(dies[r["die"]]["rect"], packages[r["package"]]["rect"]), r)
                    self.assertTrue(inside(pus[r["processor"]]["rect"], cores[r["core"]]["rect"]), r)
                    self.assertTrue(inside(cores[r["core"]]["rect"], packages[r["package"]]["rect"]), r)
                # Each cache spans exactly the cores that share it, and no other core.
                drawn = [b for b in boxes if b["cls"] == "cache"]
                self.assertEqual(len(drawn), len(caches))
                for b in drawn:
                    kind = b["data"]["type"]
                    level = int(b["data"]["level"])
                    ctype = {"d": "data", "i": "instruction"}.get(kind[-1], "unified")
                    package = next(p for p, box in packages.items() if inside(b["rect"], box["rect"]))
                    sharing = caches[(package, level, ctype, int(b["data"]["index"]))]
                    left = min(cores[c]["rect"][0] for c in sharing)
                    right = max(cores[c]["rect"][2] for c in sharing)
                    self.assertAlmostEqual(b["rect"][0], left, delta=0.5)
                    self.assertAlmostEqual(b["rect"][2], right, delta=0.5)
                    self.assertTrue(b["label"].startswith(kind), b)
                    others = [c for c, box in cores.items() if c not in sharing and
                              box["rect"][0] < right and box["rect"][2] > left and
                              inside(box["rect"], packages[package]["rect"])]
                    self.assertEqual(others, [], b)


if __name__ == "__main__":
    unittest.main(verbosity=2)
