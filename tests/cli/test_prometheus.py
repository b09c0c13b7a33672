"""vornix --prometheus: the text exposition format as the node exporter's
textfile collector reads it, checked against the command's own JSON, then
read by Debian's prometheus-node-exporter itself (skipped where it is not
installed)."""
import json
import os
import re
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

TOOL = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
EPYC = os.path.join(FIXTURES, "epyc-kvm-dump.txt")
KATMAI = os.path.join(FIXTURES, "doc-intel-p3-katmai.txt")
EXPORTER = shutil.which("prometheus-node-exporter") or shutil.which("node_exporter")
# A brand with every character the format escapes, and one it does not (é).
ODD_BRAND = b'AMD "EPYC" C:\\fleet\\n\nnext caf\xe9'
ODD_BRAND_TEXT = ODD_BRAND.decode("cp1252")


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def with_brand(dump, brand):
    """The dump's text with leaves 0x80000002-4 holding `brand`."""
    raw = brand.ljust(48, b"\0")
    lines = []
    for line in dump.splitlines():
        for i, leaf in enumerate(("80000002", "80000003", "80000004")):
            if line.startswith(f"CPUID {leaf}:"):
                regs = struct.unpack("<4I", raw[16 * i:16 * i + 16])
                line = f"CPUID {leaf}: " + "-".join(f"{r:08X}" for r in regs)
        lines.append(line)
    return "\n".join(lines) + "\n"


SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$")


def odd_dump(folder):
    """The EPYC fixture with ODD_BRAND for its brand, in folder; its path."""
    path = os.path.join(folder, "odd.txt")
    with open(EPYC) as f:
        dump = with_brand(f.read(), ODD_BRAND)
    with open(path, "w") as f:
        f.write(dump)
    return path


def labels_of(text):
    """{name: value} from a sample's label text, undoing the escapes; raises
    on anything the format does not allow."""
    labels, i = {}, 0
    while i < len(text):
        m = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="').match(text, i)
        if not m:
            raise ValueError(f"bad label at {text[i:]!r}")
        i, value = m.end(), []
        while text[i] != '"':
            if text[i] == "\\":
                value.append({"\\": "\\", '"': '"', "n": "\n"}[text[i + 1]])
                i += 2
            else:
                value.append(text[i])
                i += 1
        labels[m.group(1)] = "".join(value)
        i += 1
        if i < len(text):
            if text[i] != ",":
                raise ValueError(f"no comma at {text[i:]!r}")
            i += 1
    return labels


def parse(text):
    """[(name, labels, value)] and {family: (help, type)}; checks that every
    family's HELP and TYPE come before its samples."""
    samples, families = [], {}
    for line in text.splitlines():
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            _, kind, name, rest = line.split(" ", 3)
            families.setdefault(name, {})[kind] = rest
            continue
        if not line or line.startswith("#"):
            continue
        m = SAMPLE.match(line)
        if not m:
            raise ValueError(f"bad sample line {line!r}")
        samples.append((m.group(1), labels_of(m.group(2) or ""), float(m.group(3))))
    return samples, families


class Exposition(unittest.TestCase):
    def check_against_json(self, text, doc):
        samples, families = parse(text)
        for name in {s[0] for s in samples}:
            self.assertEqual(families[name].get("TYPE"), "gauge", name)
            self.assertTrue(families[name].get("HELP"), name)
        info = [s for s in samples if s[0] == "vornix_processor_info"]
        self.assertEqual(len(info), 1)
        sig = doc["displaySignature"]

        def text_of(v):
            return "" if v is None else str(v)

        self.assertEqual(info[0][1], {
            "vendor": doc["vendorName"], "vendor_id": doc["vendorId"], "brand": doc["brand"],
            "family": str(sig["family"]), "model": str(sig["model"]), "stepping": str(sig["stepping"]),
            "microarchitecture": text_of(doc["microarchitecture"]), "codename": text_of(doc["codename"]),
            "x86_64_level": text_of(doc["x86_64Level"]), "hypervisor": text_of(doc["hypervisor"])})
        self.assertEqual(info[0][2], 1)
        values = {s[0]: s[2] for s in samples if not s[1]}
        self.assertEqual(values, {"vornix_logical_processors": doc["logicalProcessors"],
                                  "vornix_packages": doc["topology"]["packages"],
                                  "vornix_cores": doc["topology"]["cores"],
                                  "vornix_threads": doc["topology"]["threads"]})
        flags = [s[1] for s in samples if s[0] == "vornix_flag"]
        self.assertEqual(flags, [{"flag": f} for f in doc["flags"]])
        self.assertTrue(all(s[2] == 1 for s in samples if s[0] == "vornix_flag"))
        return samples

    def test_this_machine_and_replayed_dumps_carry_the_json_values(self):
        cases = [([], ["--json", "--no-clock"]),
                 (["--no-clock"], ["--json", "--no-clock"]),
                 (["--replay", EPYC], ["--replay", EPYC, "--json"]),
                 (["--replay", KATMAI], ["--replay", KATMAI, "--json"])]
        for extra, json_args in cases:
            with self.subTest(args=extra):
                result = run("--prometheus", *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                text = result.stdout.decode("utf-8")
                self.assertTrue(text.endswith("\n"))
                self.check_against_json(text, json.loads(run(*json_args).stdout))
        # The 1990s part: no long mode, no codename, so those labels are empty, not "null".
        text = run("--prometheus", "--replay", KATMAI).stdout.decode()
        self.assertIn('x86_64_level=""', text)
        self.assertNotIn("null", text)

    def test_label_values_escape_backslash_quote_and_newline(self):
        with tempfile.TemporaryDirectory() as d:
            path = odd_dump(d)
            doc = json.loads(run("--replay", path, "--json").stdout)
            self.assertEqual(doc["brand"], ODD_BRAND_TEXT)
            result = run("--prometheus", "--replay", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = result.stdout.decode("utf-8")
        self.assertIn('brand="AMD \\"EPYC\\" C:\\\\fleet\\\\n\\nnext café"', text)
        # The newline is escaped, so every line is a whole sample or comment.
        self.assertTrue(all(SAMPLE.match(l) or l.startswith("# ") for l in text.splitlines()))
        self.check_against_json(text, doc)

    def test_refusals(self):
        cases = [["--prometheus", "--json"], ["--prometheus", "--json-lines"], ["--prometheus", "--features"],
                 ["--prometheus", "--processors"], ["--prometheus", "--legacy"], ["--prometheus", "--svg", "-"],
                 ["--prometheus", "--version"], ["--prometheus", "--replay", EPYC, KATMAI]]
        for args in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.count(b"\n"), 1)
        result = run("--prometheus", "--replay", os.path.join(FIXTURES, "absent.txt"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(EXPORTER, "prometheus-node-exporter is not installed")
class NodeExporter(unittest.TestCase):
    """The textfile collector reading what a cron job would leave there."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = tempfile.TemporaryFile()
        # Another program may take the free port first: a few tries.
        for _ in range(5):
            self.port = free_port()
            self.exporter = subprocess.Popen(
                [EXPORTER, "--collector.disable-defaults", "--collector.textfile",
                 "--collector.textfile.directory=" + self.dir.name,
                 f"--web.listen-address=127.0.0.1:{self.port}"],
                stdout=self.log, stderr=subprocess.STDOUT)
            if self.wait_until_listening():
                return
        self.fail("the exporter would not listen: " + self.exporter_log())

    def tearDown(self):
        if self.exporter.poll() is None:
            self.exporter.terminate()
            try:
                self.exporter.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.exporter.kill()
                self.exporter.wait()
        self.log.close()
        self.dir.cleanup()

    def exporter_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def wait_until_listening(self):
        """True once the port answers; False at once if the exporter ended
        (the port was taken). Bounded, for an exporter that hangs."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.exporter.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        self.exporter.kill()
        self.exporter.wait()
        self.fail("the exporter did not listen within a minute: " + self.exporter_log())

    def scrape(self):
        self.assertIsNone(self.exporter.poll(), self.exporter_log())
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/metrics", timeout=30) as r:
            return parse(r.read().decode("utf-8"))[0]

    def publish(self, *args):
        """vornix --prometheus into the folder as a cron job does: a
        temporary name the collector ignores, then a rename."""
        subprocess.run(["sh", "-ec", 'dir=$1; shift; "$@" > "$dir/.vornix.prom.$$"; '
                        'mv "$dir/.vornix.prom.$$" "$dir/vornix.prom"', "sh", self.dir.name,
                        *PREFIX, TOOL, "--prometheus", *args], check=True, timeout=120)

    def errors(self, samples):
        return [s[2] for s in samples if s[0] == "node_textfile_scrape_error"]

    def test_the_exporter_serves_what_vornix_wrote(self):
        with tempfile.TemporaryDirectory() as dumps:
            odd = odd_dump(dumps)
            cases = [([], json.loads(run("--json", "--no-clock").stdout)),
                     (["--replay", odd], json.loads(run("--replay", odd, "--json").stdout))]
            for args, doc in cases:
                with self.subTest(args=args):
                    self.publish(*args)
                    samples = self.scrape()
                    self.assertEqual(self.errors(samples), [0], self.exporter_log())
                    info = [s[1] for s in samples if s[0] == "vornix_processor_info"]
                    self.assertEqual(len(info), 1, samples)
                    self.assertEqual(info[0]["brand"], doc["brand"])
                    self.assertEqual(info[0]["vendor"], doc["vendorName"])
                    self.assertEqual(info[0]["family"], str(doc["displaySignature"]["family"]))
                    flags = sorted(s[1]["flag"] for s in samples if s[0] == "vornix_flag")
                    self.assertEqual(flags, sorted(doc["flags"]))
                    values = {s[0]: s[2] for s in samples}
                    self.assertEqual(values["vornix_cores"], doc["topology"]["cores"])
                    self.assertEqual(values["vornix_logical_processors"], doc["logicalProcessors"])

    def test_a_broken_file_is_what_the_exporter_flags(self):
        # The check above would catch a format fault: an unescaped quote is one.
        with open(os.path.join(self.dir.name, "broken.prom"), "w") as f:
            f.write('# TYPE vornix_processor_info gauge\nvornix_processor_info{brand="a"b"} 1\n')
        self.assertEqual(self.errors(self.scrape()), [1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
