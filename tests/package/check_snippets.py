"""The Windows read-me's Visual Basic 6, Delphi, C and C# snippets against
the header, as far as a test can go without those compilers: each text
buffer has the capacity the header names, each record the header's number
of elements, the records the library may leave unwritten start at zero, and
the Visual Basic snippet trims every text at its NUL.
    check_snippets.py README-windows.txt vornix.h"""
import re
import sys
import unittest

README, HEADER = sys.argv.pop(1), sys.argv.pop(1)

with open(HEADER) as f:
    header = f.read()
with open(README) as f:
    readme = f.read()

CAPACITY = {name: int(n) for name, n in re.findall(r"VORNIX_(\w+)_CAPACITY = (\d+)", header)}
# GetProcessor's parameters in order: (type, name).
PARAMETERS = re.findall(r"(\w+) \*(\w+)", re.search(r"GetProcessor\(([^)]*)\)", header).group(1))
TEXTS = {"modelName": "MODEL_NAME", "vendorName": "VENDOR_NAME", "vendorId": "VENDOR_ID", "clockMhz": "CLOCK"}
# Left as the caller put them for every maker but Intel.
MAY_BE_UNWRITTEN = {"l2Cache", "l1CodeCache", "l1DataCache", "tlb", "l3Cache"}


def elements(record):
    body = re.search(r"typedef struct %s \{(.*?)\}" % record, header, re.S).group(1)
    fields = re.findall(r"int32_t (\w+)(?:\[(\d+)\])?;", body)
    return sum(int(n) if n else 1 for _, n in fields)


def section(title):
    match = re.search(r"^%s\n-+\n(.*?)(?=^\S[^\n]*\n-+\n|\Z)" % re.escape(title), readme, re.S | re.M)
    assert match, f"no {title} section"
    return match.group(1)


def arguments(call):
    """The ten arguments of the snippet's GetProcessor call, names only."""
    args = [re.sub(r"[&\s]|\(0\)|_\n", "", a) for a in call.replace("_\n", "").split(",")]
    assert len(args) == len(PARAMETERS), args
    return dict(zip((name for _, name in PARAMETERS), args))


def expected(parameter_type, name):
    return CAPACITY[TEXTS[name]] if parameter_type == "char" else elements(parameter_type)


class Snippets(unittest.TestCase):
    def test_the_header_reads_as_the_test_expects(self):
        self.assertEqual([name for _, name in PARAMETERS][:3], ["modelName", "vendorName", "vendorId"])
        self.assertEqual(len(PARAMETERS), 10)
        self.assertEqual(set(CAPACITY), set(TEXTS.values()))

    def check(self, sizes, call, zeroed, title):
        """sizes: variable -> buffer bytes or record elements."""
        for (parameter_type, name), variable in zip(PARAMETERS, arguments(call).values()):
            with self.subTest(snippet=title, parameter=name, variable=variable):
                self.assertEqual(sizes.get(variable), expected(parameter_type, name))
                if name in MAY_BE_UNWRITTEN:
                    self.assertIn(variable, zeroed)

    def test_c(self):
        text = section("C and C++")
        sizes = {v: int(n) for v, n in re.findall(r"(\w+)\[(\d+)\]", text.split("GetProcessor(model")[0])}
        zeroed = set()
        for record, names in re.findall(r"^\s*(CacheRecord|TlbRecord|SignatureRecord) (.*);", text, re.M):
            for declared in names.split(","):
                variable = declared.split("=")[0].strip()
                sizes[variable] = elements(record)
                if "= {0}" in declared:
                    zeroed.add(variable)
        call = re.search(r"^\s*GetProcessor\((.*?)\);", text, re.S | re.M).group(1)
        self.check(sizes, call, zeroed, "C")

    def test_visual_basic(self):
        text = section("Visual Basic 6")
        sizes = {v: int(n) for v, n in re.findall(r"(\w+) = Space\$\((\d+)\)", text)}
        # Dim A(4) As Long is five elements, each zero.
        arrays = {v: int(n) + 1 for v, n in re.findall(r"(\w+)\((\d+)\) As Long", text)}
        sizes.update(arrays)
        call = re.search(r"^\s*GetProcessor (.*?\n.*?)\n", text, re.M).group(1)
        self.check(sizes, call, set(arrays), "Visual Basic 6")
        self.assertEqual(arrays["Features"], elements("FeatureRecord"))
        # Every text comes back through the trimming function, after the call.
        trim = re.search(r"Function (\w+)\(ByVal (\w+) As String\) As String(.*?)End Function", text, re.S)
        self.assertIsNotNone(trim, "no function that trims a text")
        function, parameter, body = trim.groups()
        self.assertRegex(body, r"InStr\(%s, vbNullChar\)" % parameter)
        self.assertRegex(body, r"Left\$\(%s, \w+ - 1\)" % parameter)
        after = text[text.index("GetProcessor Model"):]
        for name, variable in arguments(call).items():
            if name in TEXTS:
                with self.subTest(text=variable):
                    self.assertRegex(after, r"\b%s = %s\(%s\)" % (variable, function, variable))

    def test_delphi(self):
        text = section("Delphi")
        types = {t: int(hi) + 1 for t, hi in re.findall(r"(T\w+) = array\[0\.\.(\d+)\] of LongInt", text)}
        types.update({t: len(f.split(",")) for t, f in re.findall(r"(T\w+) = record ([\w, ]+): LongInt; end", text)})
        self.assertEqual(types, {"TCacheRecord": elements("CacheRecord"), "TTlbRecord": elements("TlbRecord"),
                                 "TSignatureRecord": elements("SignatureRecord"),
                                 "TFeatureRecord": elements("FeatureRecord")})
        declarations = text[text.index("  var Model"):text.index("begin")]
        sizes = {v: int(hi) + 1 for v, hi in re.findall(r"(\w+): array\[0\.\.(\d+)\] of AnsiChar", declarations)}
        for names, record in re.findall(r"([\w, ]+): (T\w+);", declarations):
            sizes.update({v.strip(): types[record] for v in names.split(",")})
        call = re.search(r"^\s*GetProcessor\((.*?)\);", text, re.M).group(1)
        before = text[:text.index("    GetProcessor(")]
        zeroed = set(re.findall(r"FillChar\((\w+), SizeOf\(\1\), 0\)", before))
        self.check(sizes, call, zeroed, "Delphi")

    def test_c_sharp(self):
        text = section("C#")
        sizes = {v: int(n) for v, n in re.findall(r"(\w+) = new (?:StringBuilder\(|int\[)(\d+)", text)}
        call = re.search(r"^\s*GetProcessor\((.*?)\);", text, re.S | re.M).group(1)
        # A new int[] is all zeros.
        self.check(sizes, call, set(re.findall(r"(\w+) = new int\[", text)), "C#")
        self.assertRegex(text, r"GetProcessorFeatures\(int\[\] record\);\s*// int\[%d\]" % elements("FeatureRecord"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
