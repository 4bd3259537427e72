#!/usr/bin/env python3
"""The dashboard's figures with a line's month in the store (100,000 runs, 2.3 million steps):
the page from the start of its navigation to its charts drawn, in headless Chromium, each load a
fresh one; and the dashboard's memory (RSS) while the page stays open and refreshes itself, an
hour of refreshes (60 at the default minute) pressed into a shorter interval.

dashboard_page_bench.py --cli PATH --line-store PATH [--loads N] [--refreshes N] [--refresh S]

A figure, not a test: it asserts nothing and prints what it measured. Its store, homes and
browser profile live in a temporary folder of its own."""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "browser"))
from dashboard_page_test import CHARTS, Dashboard, browser, private_env  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

# The windows shown: the store's last week (the page's default span of 7 days, as a screen on the
# line shows it) and the whole month it holds.
WINDOWS = (("last 7 days, 20,160 runs", "?since=2026-01-29&until=2026-02-05"),
           ("whole month, 100,000 runs", "?since=2026-01-01&until=2026-02-05"))
WAIT_S = 600


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def drawn(driver):
    body = driver.find_element(By.TAG_NAME, "body")
    if not body.get_attribute("data-drawn-at-ms"):
        return False
    return all(driver.find_element(By.ID, c).get_attribute("data-drawn") for c in CHARTS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--line-store", required=True)
    parser.add_argument("--loads", type=int, default=10)
    parser.add_argument("--refreshes", type=int, default=60)
    parser.add_argument("--refresh", type=int, default=2)
    arguments = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="dash-bench-")
    env = private_env(folder)
    driver = None
    served = None
    try:
        store = os.path.join(folder, "month.sqlite")
        started = time.monotonic()
        subprocess.run([arguments.line_store, store], check=True, env=env)
        print("store of a line's month made in %.0f s (%d MB)" %
              (time.monotonic() - started, os.path.getsize(store) // 2**20))
        served = Dashboard(arguments.cli, store, env, refresh=arguments.refresh)
        driver = browser(folder)
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        wait = WebDriverWait(driver, WAIT_S)

        for name, window in WINDOWS:
            loads = []
            for _ in range(arguments.loads):
                driver.get("about:blank")
                driver.get(served.url + window)
                wait.until(drawn)
                loads.append(int(driver.find_element(By.TAG_NAME, "body")
                                 .get_attribute("data-drawn-at-ms")))
            print("page to charts drawn, %s, %d fresh loads: median %d ms, best %d ms, worst %d ms"
                  % (name, len(loads), statistics.median(loads), min(loads), max(loads)))
        with open("/proc/loadavg") as load:
            print("load average while measured: " + " ".join(load.read().split()[:3]))

        # A failed run chosen, as a supervisor would leave it: each refresh reads it again too.
        driver.find_element(By.CSS_SELECTOR, "tr.run td.fail").click()
        body = lambda d: d.find_element(By.TAG_NAME, "body")  # noqa: E731
        wait.until(lambda d: body(d).get_attribute("data-shown-run"))
        first = int(body(driver).get_attribute("data-refreshes"))
        start_rss = rss_kib(served.process.pid)
        started = time.monotonic()
        wait_long = WebDriverWait(driver, WAIT_S + arguments.refreshes * arguments.refresh * 3)
        wait_long.until(lambda d: int(body(d).get_attribute("data-refreshes")) >=
                        first + arguments.refreshes)
        end_rss = rss_kib(served.process.pid)
        print("dashboard RSS over %d refreshes every %d s (%.0f s): %.1f MiB at start, %.1f MiB "
              "at end" % (arguments.refreshes, arguments.refresh, time.monotonic() - started,
                          start_rss / 1024, end_rss / 1024))
        served.stop()
        served = None
        return 0
    finally:
        if driver is not None:
            driver.quit()
        if served is not None:
            served.process.kill()
            served.process.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    # Stopped from outside, it still stops the browser and the dashboard it started (main's
    # finally), as it does on Ctrl-C.
    for ending in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(ending, lambda number, frame: sys.exit(128 + number))
    sys.exit(main())
