#!/usr/bin/env python3
"""Time from a SIGTERM sent during the start scan to the end of the program.

Starts N fake LAN amplifiers (tools/FakeLanAmp) on 127.0.0.1.. that answer every request after
DELAY ms, the program (OndrixQRB) pointed at them through a settings folder of its own (private
XDG_CONFIG_HOME and XDG_RUNTIME_DIR, offscreen platform), sends SIGTERM AT seconds after the first
request of the scan reached the first amplifier, and measures until the process has ended.

    bench/scan_end_time.py BUILD_DIR [--amps 1 2] [--runs 10] [--delay 1200] [--at 1.5] [--channels 8]
"""
import argparse, os, re, signal, statistics, subprocess, sys, tempfile, time


def start_amp(build, address, delay, channels):
    p = subprocess.Popen([os.path.join(build, "FakeLanAmp"), "--address", address, "--port", "0",
                          "--channels", str(channels), "--fault", f"delay={delay},times=-1"],
                         stdout=subprocess.PIPE, text=True, bufsize=1)
    line = p.stdout.readline()
    target = re.search(r"at (\S+:\d+)", line).group(1)
    return p, target


def one_run(build, amps, delay, at, channels):
    procs, targets = [], []
    for i in range(amps):
        p, t = start_amp(build, f"127.0.0.{i + 1}", delay, channels)
        procs.append(p)
        targets.append(t)
    with tempfile.TemporaryDirectory() as home:
        config, run = os.path.join(home, "config"), os.path.join(home, "run")
        os.makedirs(os.path.join(config, "QRB GmbH"))
        os.makedirs(run, mode=0o700)
        with open(os.path.join(config, "QRB GmbH", "Ondrix.ini"), "w", newline="") as f:
            f.write("[Global]\r\nInterfaces=2\r\n[LAN]\r\nDevices=%s\r\n"
                    "[Options]\r\nTimedReCheck=0\r\nOfflineCheck=0\r\n" % ",".join(targets))
        env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="offscreen")
        prog = subprocess.Popen([os.path.join(build, "OndrixQRB")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The first request of the scan (printed within 50 ms of its arrival).
        while "request 1:" not in procs[0].stdout.readline():
            pass
        time.sleep(at)
        sent = time.monotonic()
        prog.send_signal(signal.SIGTERM)
        prog.wait(timeout=120)
        took = time.monotonic() - sent
    for p in procs:
        p.send_signal(signal.SIGTERM)
        p.wait()
    return took


def main():
    a = argparse.ArgumentParser()
    a.add_argument("build")
    a.add_argument("--amps", type=int, nargs="+", default=[1, 2])
    a.add_argument("--runs", type=int, default=10)
    a.add_argument("--delay", type=int, default=1200)
    a.add_argument("--at", type=float, default=1.5)
    a.add_argument("--channels", type=int, default=8)
    args = a.parse_args()
    for n in args.amps:
        times = [one_run(args.build, n, args.delay, args.at, args.channels) for _ in range(args.runs)]
        print(f"{n} amplifier(s): median {statistics.median(times):.2f} s, max {max(times):.2f} s "
              f"({', '.join(f'{t:.2f}' for t in times)})")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
