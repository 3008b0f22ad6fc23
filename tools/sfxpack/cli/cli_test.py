#!/usr/bin/env python3
"""sfxpack as CI and a terminal meet it: keys from standard input, a pipe, the environment and
encrypted files; response files; the progress line on a terminal and nowhere else; Ctrl-C, SIGTERM
and SIGHUP in the middle of a build.

    cli_test.py SFXPACK
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

tool = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="sfxpack-cli.")
os.chdir(work)
# A stand-in stub: an image with an empty key block.
stub = os.path.join(work, "stub.exe")
with open(stub, "wb") as f:
    f.write(b"MZ a stand-in stub image " + b"x" * 2000 + b"JUXsetupDSAKey01" + bytes(404) + b"the rest")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(args, stdin=None, env=None, **kwargs):
    """The tool with args; returns (status, stdout, stderr) as text. No terminal anywhere, and no
    controlling terminal to prompt on (a new session)."""
    full_env = dict(os.environ, **(env or {}))
    result = subprocess.run([tool] + args, input=stdin, capture_output=True, env=full_env,
                            start_new_session=True, **kwargs)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def run_on_terminal(args, answer=None, env=None):
    """The tool with stdin and stderr on a pseudo-terminal, stdout on a pipe; answer is typed when
    the tool asks. Returns (status, stdout, what the terminal showed)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([tool] + args, stdin=slave, stderr=slave, stdout=subprocess.PIPE,
                               env=dict(os.environ, **(env or {})), start_new_session=True,
                               preexec_fn=lambda: __import__("fcntl").ioctl(0, __import__("termios").TIOCSCTTY, 0))
    os.close(slave)
    shown, typed = b"", False
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            process.kill()
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other side closed
            break
        if not chunk:
            break
        shown += chunk
        if answer is not None and not typed and b"Passphrase for" in shown:
            os.write(master, answer.encode() + b"\n")
            typed = True
    out = process.stdout.read().decode()
    status = process.wait()
    os.close(master)
    return status, out, shown.decode(errors="replace")


def fake_program(path):
    with open(path, "wb") as f:
        f.write(b"MZ" + bytes(58) + b"\x40\0\0\0PE\0\0\x64\x86" + b"setup program bytes\n")


def build_args(out, key_args, extra=()):
    return ["build", "--stub", stub] + key_args + ["--setup", "setup.exe", "--file", "a.txt=a.txt"] + \
        list(extra) + ["-o", out]


fake_program("setup.exe")
with open("a.txt", "w") as f:
    f.write("alpha\n")
status, out, err = run(["keygen", "-o", "k"])
assert status == 0, err
with open("k.key") as f:
    key_pem = f.read()

# --- Keys in CI: the same key from a file, standard input, a pipe and the environment gives the
# same package, byte for byte (the signatures are deterministic); no temporary file is made for it.
scratch = os.path.join(work, "tmpdir")
os.mkdir(scratch)
status, _, err = run(build_args("file.exe", ["--key", "k.key"]))
check(status == 0, f"--key FILE: {err}")
status, _, err = run(build_args("stdin.exe", ["--key", "-"]), stdin=key_pem.encode(), env={"TMPDIR": scratch})
check(status == 0, f"--key -: {err}")
status, _, err = run(build_args("env.exe", ["--key-env", "SFX_KEY"]), env={"SFX_KEY": key_pem, "TMPDIR": scratch})
check(status == 0, f"--key-env: {err}")
pipe = subprocess.run(["bash", "-c", f"'{tool}' " + " ".join(f"'{a}'" for a in build_args(
    "pipe.exe", ["--key", "<KEY>"])).replace("'<KEY>'", "<(printf '%s' \"$SFX_KEY\")")],
    capture_output=True, env=dict(os.environ, SFX_KEY=key_pem))
check(pipe.returncode == 0, f"--key <(printf ...): {pipe.stderr.decode()}")
for name in ("stdin.exe", "env.exe", "pipe.exe"):
    check(os.path.exists(name) and open(name, "rb").read() == open("file.exe", "rb").read(),
          f"{name} differs from the package built with --key FILE")
check(os.listdir(scratch) == [], f"files left in TMPDIR: {os.listdir(scratch)}")

for key_args, env, status_wanted, words in [
    (["--key", "k.key", "--key-env", "SFX_KEY"], {"SFX_KEY": key_pem}, 2, "not both"),
    ([], {}, 2, "missing option --key"),
    (["--key-env", "SFX_NOT_SET"], {}, 1, "SFX_NOT_SET: the environment variable is not set"),
    (["--key", "-"], {}, 1, "--key - (standard input)"),
]:
    status, _, err = run(build_args("refused.exe", key_args), stdin=b"", env=env)
    check(status == status_wanted and words in err and err.count("\n") == 1,
          f"{key_args}: exit {status}, {err!r}")
check(not os.path.exists("refused.exe"), "a refused build wrote its output")

# --- Encrypted keys: OpenSSL's, and keygen --encrypt's.
subprocess.run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
               "-pkeyopt dsa_paramgen_q_bits:160 -out params.pem && "
               "openssl genpkey -paramfile params.pem -aes256 -pass pass:sekrit -out enc.key",
               shell=True, check=True, capture_output=True)
status, _, err = run(build_args("enc.exe", ["--key", "enc.key", "--passphrase-env", "PW"]), env={"PW": "sekrit"})
check(status == 0, f"encrypted key with --passphrase-env: {err}")
status, _, err = run(build_args("wrong.exe", ["--key", "enc.key", "--passphrase-env", "PW"]), env={"PW": "guess"})
check(status == 1 and err == "sfxpack: enc.key: wrong passphrase (or a damaged key)\n",
      f"wrong passphrase: exit {status}, {err!r}")
status, _, err = run(build_args("noterm.exe", ["--key", "enc.key"]))
check(status == 1 and "give its passphrase with --passphrase-env" in err and err.count("\n") == 1,
      f"encrypted key with no terminal: exit {status}, {err!r}")
status, out, shown = run_on_terminal(build_args("prompted.exe", ["--key", "enc.key"]), answer="sekrit")
check(status == 0 and "Passphrase for enc.key: " in shown and "sekrit" not in shown,
      f"the prompt: exit {status}, terminal showed {shown!r}")
check(os.path.exists("enc.exe") and open("enc.exe", "rb").read() == open("prompted.exe", "rb").read(),
      "the prompted build differs")

status, out, err = run(["keygen", "--encrypt", "--passphrase-env", "PW", "-o", "sealed"], env={"PW": "pw 2"})
check(status == 0 and "encrypted PKCS#8" in out, f"keygen --encrypt: {err}")
check(open("sealed.key").read().startswith("-----BEGIN ENCRYPTED PRIVATE KEY-----"), "keygen --encrypt wrote plain")
check(subprocess.run(["openssl", "pkey", "-in", "sealed.key", "-passin", "pass:pw 2", "-noout"],
                     capture_output=True).returncode == 0, "openssl cannot read keygen --encrypt's key")
status, _, err = run(build_args("sealed.exe", ["--key-env", "K", "--passphrase-env", "PW"]),
                     env={"K": open("sealed.key").read(), "PW": "pw 2"})
check(status == 0, f"keygen --encrypt's key from the environment: {err}")
status, _, err = run(["keygen", "--encrypt", "-o", "nopass"])
check(status == 1 and not os.path.exists("nopass.key"), f"keygen --encrypt with no passphrase: {err!r}")

# --- Response files: relative paths inside are the file's folder's; the package is the same.
os.makedirs("proj/payload")
shutil.copy2("setup.exe", "proj/setup.exe")
shutil.copy2("a.txt", "proj/payload/a.txt")
shutil.copy2("k.key", "proj/k.key")
with open("proj/package.rsp", "w") as f:
    f.write(f"# the package, kept beside the project\n--stub\n{stub}\n--key\nk.key\n--setup\nsetup.exe\n"
            "--file\na.txt=payload/a.txt\n-o\n../rsp.exe\n")
os.mkdir("elsewhere")
status, _, err = run(["build", "@../proj/package.rsp"], cwd="elsewhere")
check(status == 0, f"build @FILE: {err}")
check(os.path.exists("rsp.exe") and open("rsp.exe", "rb").read() == open("file.exe", "rb").read(),
      "build @FILE differs from the same arguments given on the command line")
with open("nested.rsp", "w") as f:
    f.write("--key\nk.key\n@proj/package.rsp\n")
for args, words in [(["build", "@missing.rsp"], "response file @missing.rsp"),
                    (["build", "@nested.rsp"], "nested.rsp:3: ")]:
    status, _, err = run(args)
    check(status == 2 and words in err and err.count("\n") == 1, f"{args}: exit {status}, {err!r}")

# --- The progress line: on a terminal, for more than a few MiB, never otherwise.
with open("big.bin", "wb") as f:
    f.write(os.urandom(12 << 20))
big = build_args("big.exe", ["--key", "k.key"], ["--file", "big.bin=big.bin"])
status, plain_out, plain_err = run(big)
check(status == 0, f"big build: {plain_err}")
os.rename("big.exe", "big-plain.exe")
status, tty_out, shown = run_on_terminal(big)
check(status == 0 and "building" in shown and "100 %" in shown and "MiB/s" in shown,
      f"no progress line on a terminal: {shown!r}")
check(tty_out == plain_out, "the build's output changed on a terminal")
check(open("big.exe", "rb").read() == open("big-plain.exe", "rb").read(), "the package changed on a terminal")
check("\r" not in plain_err and "%" not in plain_err, f"progress bytes without a terminal: {plain_err!r}")
for args, label in [(["verify", "big.exe"], "verifying"), (["extract", "big.exe", "x1"], "extracting")]:
    status, out, shown = run_on_terminal(args)
    check(status == 0 and label in shown and "100 %" in shown, f"{args[0]} on a terminal: {shown!r}")
for args in (["verify", "--json", "big.exe"], ["-q", "verify", "big.exe"], ["verify", "-q", "big.exe"],
             ["extract", "-q", "big.exe", "x2"]):
    status, out, shown = run_on_terminal(args)
    check(status == 0 and "%" not in shown and "MiB/s" not in shown, f"{args}: progress shown: {shown!r}")
status, out, err = run(["extract", "big.exe", "x3"])
check("\r" not in err and "%" not in err, f"extract printed progress without a terminal: {err!r}")

# --- Interruptions: a build of a large package killed while it writes leaves no temporary file and
# exits with 128 + the signal's number.
with open("huge.bin", "wb") as f:
    f.truncate(1536 << 20)  # sparse: costs no disk until the package is written
huge = build_args("huge.exe", ["--key", "k.key"], ["--file", "huge.bin=huge.bin"])


def temporary_grown():
    for name in os.listdir("."):
        try:
            if name.startswith("huge.exe.") and os.path.getsize(name) > (64 << 20):
                return True
        except OSError:  # renamed or removed meanwhile
            pass
    return False


for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    # The default disposition, whatever the test's caller ignores (a background job ignores SIGINT).
    process = subprocess.Popen([tool] + huge, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(sig, signal.SIG_DFL))
    deadline = time.time() + 120
    # Signalled once the temporary output has grown: in the middle of the write.
    while time.time() < deadline and process.poll() is None and not temporary_grown():
        time.sleep(0.01)
    process.send_signal(sig)
    status = process.wait()
    process.stderr.read()
    left = [n for n in os.listdir(".") if n.startswith("huge.exe")]
    check(status == 128 + sig, f"{sig.name}: exit {status}, not {128 + sig}")
    check(left == [], f"{sig.name}: left behind {left}")

# The same while the code signer runs: its private folder and what is in it go too. (SIGTERM: while
# a command runs, the tool ignores SIGINT as system() does.) Code signing needs a real stub: the
# win32 tree's, when it has been built. The signer is left sleeping, with no pipe of this test's open.
real_stub = sys.argv[2] if len(sys.argv) > 2 else ""
if not os.path.isfile(real_stub):
    print(f"SKIPPED: interrupting the code signer: no stub at {real_stub!r} (./dev builds it)")
else:
    signer = ["build", "--stub", real_stub, "--key", "k.key", "--setup", "setup.exe", "--file", "a.txt=a.txt",
              "--authenticode", "sleep 30; cat {in} > {out}", "-o", "sig.exe"]
    process = subprocess.Popen([tool] + signer, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL))
    deadline = time.time() + 60
    while time.time() < deadline and not any(os.path.exists(os.path.join(n, "in.exe"))
                                             for n in os.listdir(".") if n.startswith("sig.exe")):
        time.sleep(0.01)
    process.send_signal(signal.SIGTERM)
    status = process.wait()
    left = [n for n in os.listdir(".") if n.startswith("sig.exe")]
    check(status == 128 + signal.SIGTERM, f"signing, SIGTERM: exit {status}")
    check(left == [], f"signing, SIGTERM: left behind {left}")

shutil.rmtree(work)
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("all passed")
