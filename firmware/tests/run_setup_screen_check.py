#!/usr/bin/env python3
"""Runs scripts/run.sh in a scratch copy of the scripts, as on a fresh machine, and
checks that its set-up fits a few lines before the main job's screen.

The package manager, sudo, dpkg-query and cmake are stand-in programs on PATH that
print as much as the real ones do on a fresh machine (no root, no network); the
stand-in build puts the real SELVARNFW where run.sh starts it. Checked:
- a fresh machine: at most SETUP_LINES short lines before the main job, whose output
  follows exactly as SELVARNFW prints it; the full output in the named log files;
- a failed package install and a failed compile: run.sh fails, shows the failing
  lines and names the log;
- without SETUP_LOG_DIR (scripts/test.sh, CI) the scripts print everything as before.

Usage: run_setup_screen_check.py SCRIPTS_DIR SELVARNFW
"""
import os
import shutil
import subprocess
import sys
import tempfile

SETUP_LINES = 20
LINE_WIDTH = 160
NOISE = 3000  # lines each stand-in prints, about what a fresh machine shows

STUBS = {
    # Every package missing, as on a fresh machine.
    "dpkg-query": "exit 1\n",
    "sudo": 'exec "$@"\n',
    "apt-get": f"""
case "$*" in *install*) step=install;; *) step=update;; esac
i=0; while [ $i -lt {NOISE} ]; do echo "Unpacking package-$i ($step) ..."; i=$((i+1)); done
[ "${{FAIL_AT:-}}" = "$step" ] && {{ echo "E: Unable to locate package libplanted-dev"; exit 100; }}
exit 0
""",
    "cmake": f"""
case "$1" in --build) ;; *) echo "-- The CXX compiler identification is GNU"; exit 0;; esac
mkdir -p "$2/firmware"
i=1; while [ $i -le {NOISE} ]; do
  echo "[$i/{NOISE}] Building CXX object part_$i.cpp.o"
  echo "warning: planted compiler warning $i"
  if [ "${{FAIL_AT:-}}" = compile ] && [ $i -eq 1200 ]; then
    echo "FAILED: part_1200.cpp.o"; echo "part_1200.cpp:7:3: error: planted compile error"
    j=1; while [ $j -le 30 ]; do echo "[$((i+j))/{NOISE}] Building CXX object part_$((i+j)).cpp.o"; j=$((j+1)); done
    echo "ninja: build stopped: subcommand failed."; exit 1
  fi
  i=$((i+1))
done
ln -sf "$SELVARNFW" "$2/firmware/selvarnfw"
""",
}


def make_tree(scripts_dir, scratch):
    os.makedirs(os.path.join(scratch, "scripts"))
    for name in ("run.sh", "install-deps.sh", "build.sh", "setup-log.sh"):
        shutil.copy2(os.path.join(scripts_dir, name), os.path.join(scratch, "scripts", name))
    stubs = os.path.join(scratch, "stubs")
    os.makedirs(stubs)
    for name, body in STUBS.items():
        path = os.path.join(stubs, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
    return stubs


def run(scratch, stubs, selvarnfw, command, **env):
    e = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], SELVARNFW=selvarnfw)
    e.pop("SETUP_LOG_DIR", None)
    e.pop("FAIL_AT", None)
    e.update(env)
    shutil.rmtree(os.path.join(scratch, "build"), ignore_errors=True)
    done = subprocess.run(command, cwd=scratch, env=e, capture_output=True, text=True, check=False)
    return done.returncode, (done.stdout + done.stderr).splitlines()


def main():
    scripts_dir, selvarnfw = sys.argv[1], os.path.abspath(sys.argv[2])
    main_job = subprocess.run([selvarnfw], capture_output=True, text=True, check=True).stdout.splitlines()
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        stubs = make_tree(scripts_dir, scratch)
        logs = os.path.join(scratch, "build", "logs")

        rc, out = run(scratch, stubs, selvarnfw, ["bash", "scripts/run.sh"])
        setup = out[: len(out) - len(main_job)]
        if rc != 0:
            faults.append(f"fresh machine: run.sh exited {rc}")
        if out[len(setup):] != main_job:
            faults.append("fresh machine: the main job's output is not exactly what selvarnfw prints")
        if len(setup) > SETUP_LINES:
            faults.append(f"fresh machine: {len(setup)} lines before the main job, more than {SETUP_LINES}")
        if any(len(line) > LINE_WIDTH for line in setup):
            faults.append(f"fresh machine: a set-up line longer than {LINE_WIDTH} characters")
        for log, lines in (("install.log", 2 * NOISE), ("build.log", 2 * NOISE)):
            path = os.path.join(logs, log)
            if not any(path in line for line in setup):
                faults.append(f"fresh machine: the set-up lines do not name {path}")
            if not os.path.exists(path) or sum(1 for _ in open(path)) < lines:
                faults.append(f"fresh machine: {path} does not hold the full output")
        print("fresh machine, before the main job:")
        print("\n".join("  " + line for line in setup))

        for fail, shown in (("install", "E: Unable to locate package libplanted-dev"),
                            ("compile", "part_1200.cpp:7:3: error: planted compile error")):
            rc, out = run(scratch, stubs, selvarnfw, ["bash", "scripts/run.sh"], FAIL_AT=fail)
            log = os.path.join(logs, "install.log" if fail == "install" else "build.log")
            if rc == 0:
                faults.append(f"failed {fail}: run.sh exited 0")
            if shown not in out:
                faults.append(f"failed {fail}: the failing line is not shown")
            if not any(log in line for line in out):
                faults.append(f"failed {fail}: the log {log} is not named")
            if len(out) > SETUP_LINES + 50:
                faults.append(f"failed {fail}: {len(out)} lines shown")
            print(f"failed {fail}: {len(out)} lines shown, run.sh exited {rc}")

        rc, out = run(scratch, stubs, selvarnfw, ["bash", "-c", "scripts/install-deps.sh && scripts/build.sh"])
        if rc != 0 or sum("Unpacking" in line for line in out) < 2 * NOISE or \
                sum("Building CXX object" in line for line in out) < NOISE:
            faults.append("without SETUP_LOG_DIR the scripts do not print everything")
        if os.path.exists(logs):
            faults.append("without SETUP_LOG_DIR the scripts write logs")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
