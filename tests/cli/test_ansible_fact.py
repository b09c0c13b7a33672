"""examples/ansible/vornix.fact as Ansible runs it: executable, no arguments,
one JSON object on standard output; then through ansible-core's setup module
itself (skipped where ansible is not installed)."""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.abspath(sys.argv.pop(1))
FACT = os.path.abspath(sys.argv.pop(1))
ANSIBLE = shutil.which("ansible")
LEFT_OUT = {"processors", "processorsRead", "processorsNotUsable", "legacy", "clock"}


def environment(**extra):
    """The tool's folder first on PATH, as an installed vornix would be."""
    env = dict(os.environ, PATH=os.path.dirname(TOOL) + os.pathsep + os.environ.get("PATH", ""))
    env.pop("VORNIX", None)
    env.update(extra)
    return env


def expected():
    doc = json.loads(subprocess.run([TOOL, "--json", "--no-clock"], capture_output=True, check=True,
                                    timeout=120).stdout)
    return {k: v for k, v in doc.items() if k not in LEFT_OUT}


class Fact(unittest.TestCase):
    def test_executable_with_no_arguments_one_object_the_command_s_keys(self):
        mode = os.stat(FACT).st_mode
        self.assertTrue(mode & stat.S_IXUSR and mode & stat.S_IXGRP and mode & stat.S_IXOTH, oct(mode))
        with open(FACT, "rb") as f:
            self.assertEqual(f.readline()[:2], b"#!")
        # Run as the setup module runs it: the path alone, in another folder.
        result = subprocess.run([FACT], capture_output=True, timeout=120, cwd=tempfile.gettempdir(),
                                env=environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode("utf-8")
        fact = json.loads(text)  # one document: json.loads refuses anything after it
        self.assertIsInstance(fact, dict)
        self.assertEqual(fact, expected())
        self.assertFalse(LEFT_OUT & fact.keys())
        self.assertEqual(fact["schemaVersion"], 2)

    def test_a_missing_or_failing_command_is_an_error_fact(self):
        cases = [("absent", environment(VORNIX=os.path.join(tempfile.gettempdir(), "no-such-vornix"))),
                 ("refusing", environment(VORNIX=shutil.which("false")))]
        for name, env in cases:
            with self.subTest(name):
                result = subprocess.run([FACT], capture_output=True, timeout=120, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                fact = json.loads(result.stdout)
                self.assertEqual(list(fact), ["error"])
                self.assertTrue(fact["error"])


@unittest.skipUnless(ANSIBLE, "ansible-core is not installed")
class Ansible(unittest.TestCase):
    def test_setup_gathers_ansible_local_vornix(self):
        with tempfile.TemporaryDirectory() as home:
            facts = os.path.join(home, "facts.d")
            os.mkdir(facts)
            shutil.copy2(FACT, os.path.join(facts, "vornix.fact"))
            config = os.path.join(home, "ansible.cfg")
            open(config, "w").close()  # none of the machine's settings
            result = subprocess.run(
                [ANSIBLE, "localhost", "-i", "localhost,", "-c", "local",
                 "-e", "ansible_python_interpreter=" + (shutil.which("python3", path="/usr/bin") or sys.executable),
                 "-m", "setup", "-a", f"fact_path={facts} filter=ansible_local"],
                capture_output=True, timeout=300, cwd=home,
                env=environment(HOME=home, ANSIBLE_CONFIG=config, ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"),
                                ANSIBLE_NOCOLOR="1"))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            # The ad-hoc output: "localhost | SUCCESS => {...}".
            head, _, body = result.stdout.decode().partition(" => ")
            self.assertEqual(head.strip(), "localhost | SUCCESS", result.stdout)
            local = json.loads(body)["ansible_facts"]["ansible_local"]
        self.assertEqual(list(local), ["vornix"])
        self.assertEqual(local["vornix"], expected())


if __name__ == "__main__":
    unittest.main(verbosity=2)
