#!/usr/bin/env python3
"""The dashboard's page in a real browser: headless Chromium, driven by Selenium through
chromedriver, loads the page that tv7r45-cli dashboard serves from a store of known runs and
checks that it shows history summary's numbers, that each chart drew, that the board picture
marks a failed run's pins, that stored text stays text, that it refreshes itself, and that an
unreadable store is said in plain words. It also checks how the program ends: a clean stop on
SIGTERM, its own exit codes for a port in use and a bad address.

dashboard_page_test.py --cli PATH --line-store PATH [--screenshot PNG]
Everything it makes (store, homes, browser profile) lives in one temporary folder."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from private_env import private_env  # noqa: E402
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SINCE = "2026-12-01"
UNTIL = "2026-12-03"
WORN_RUN = 2
WORN_DOTS = {"Shape17", "Shape56"}
BOARD_DOTS = 67
CHARTS = ("yield-chart", "steps-chart", "pins-chart")
# Generous: a test passes on a busy machine or it is wrong.
WAIT_S = 120
EXIT_USAGE = 2
EXIT_LISTEN_FAILED = 10


class Dashboard:
    """tv7r45-cli dashboard on 127.0.0.1, on a port the system chooses."""

    def __init__(self, cli, store, env, refresh=2, more=()):
        self.process = subprocess.Popen(
            [cli, "dashboard", "--history", store, "--listen", "127.0.0.1:0", "--refresh",
             str(refresh), *more], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            self.process.kill()
            raise AssertionError("no URL from the dashboard: " + self.process.stderr.read())
        self.port = int(self.url.rsplit(":", 1)[1].rstrip("/"))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=WAIT_S)
        assert code == 0, "the dashboard ended with %d on SIGTERM" % code


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,2200", "--user-data-dir=" + os.path.join(folder, "chrome"),
                     "--no-first-run", "--disable-extensions", "--disable-background-networking"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def status_of(url, headers):
    """The HTTP status of a GET with these headers."""
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers)) as answer:
            return answer.status
    except urllib.error.HTTPError as refused:
        return refused.code


def percent(share):
    return "—" if share is None else "%.1f %%" % (share * 100)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def drawn_pixels(driver, canvas_id):
    return driver.execute_script(
        "const c = document.getElementById(arguments[0]);"
        "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++; return n;",
        canvas_id)


def run(arguments):
    folder = tempfile.mkdtemp(prefix="dash-page-")
    env = private_env(folder)
    driver = None
    dashboards = []
    try:
        store = os.path.join(folder, "line.sqlite")
        subprocess.run([arguments.line_store, store], check=True, env=env)
        expected = json.loads(subprocess.run(
            [arguments.cli, "history", "summary", "--history", store, "--since", SINCE, "--until",
             UNTIL, "--by", "day", "--json"], check=True, env=env, capture_output=True,
            text=True).stdout)
        total = expected["total"]

        served = Dashboard(arguments.cli, store, env)
        dashboards.append(served)
        driver = browser(folder)
        wait = WebDriverWait(driver, WAIT_S)
        driver.get("%s?since=%s&until=%s" % (served.url, SINCE, UNTIL))
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-refreshes"))

        # The numbers shown are history summary's.
        shown = {
            "units": str(total["units"]),
            "first-pass-yield": percent(total["first_pass_yield"]),
            "final-yield": percent(total["final_yield"]),
            "retests": "%.2f" % total["retests_per_unit"],
            "aborted": str(total["aborted_runs"]),
            "wrong-firmware": str(total["wrong_firmware_runs"]),
            "not-flashed": str(total["not_flashed_runs"]),
            "removed": str(total["removed_runs"]),
            "lost": str(total["lost_runs"]),
        }
        for element_id, value in shown.items():
            check(text_of(driver, element_id) == value, "%s shows %r, history summary says %r" %
                  (element_id, text_of(driver, element_id), value))
        check(shown["first-pass-yield"] == "33.3 %", "the line's first-pass yield is 2 of 6 units")
        check(not driver.find_element(By.ID, "status").is_displayed(),
              "a status is shown: " + text_of(driver, "status"))

        # Each chart drew, and drew something.
        for canvas_id in CHARTS:
            canvas = driver.find_element(By.ID, canvas_id)
            check(int(canvas.get_attribute("data-drawn") or 0) >= 1, canvas_id + " never drew")
            check(drawn_pixels(driver, canvas_id) > 0, canvas_id + " is blank")

        wear = driver.find_element(By.CSS_SELECTOR, "#wear tbody tr").text
        check("line-1" in wear and "U2" in wear and "U4" in wear, "no worn fixture: " + wear)

        # A failed run: its pins marked on the board picture, its words shown as text.
        driver.find_element(By.CSS_SELECTOR, 'tr.run[data-run-id="%d"]' % WORN_RUN).click()
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-shown-run")
                   == str(WORN_RUN))
        dots = driver.find_elements(By.CSS_SELECTOR, "#board circle")
        check(len(dots) == BOARD_DOTS, "the board shows %d dots, not %d" % (len(dots), BOARD_DOTS))
        marked = {dot.get_attribute("data-shape")
                  for dot in driver.find_elements(By.CSS_SELECTOR, "#board circle.marked")}
        check(marked == WORN_DOTS, "marked %s, not %s" % (sorted(marked), sorted(WORN_DOTS)))
        captions = [c.text for c in driver.find_elements(By.CSS_SELECTOR, "#board text")]
        check(captions == ["X1", "X2", "X3", "X4", "X5", "X6"], "captions %s" % captions)
        findings = driver.find_element(By.ID, "run-findings")
        check("<b>X6</b>" in findings.text, "the finding's words are not shown as they were stored")
        check(not findings.find_elements(By.TAG_NAME, "b"), "a stored text became markup")

        # It reads the figures again by itself, and keeps the chosen run.
        before = int(driver.find_element(By.TAG_NAME, "body").get_attribute("data-refreshes"))
        wait.until(lambda d: int(d.find_element(By.TAG_NAME, "body").get_attribute(
            "data-refreshes")) > before)
        check(driver.find_elements(By.CSS_SELECTOR, "#board circle.marked"),
              "the refresh lost the chosen run")

        if arguments.screenshot:
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.set_window_size(1400, height)
            driver.save_screenshot(arguments.screenshot)

        problems = [entry["message"] for entry in driver.get_log("browser")
                    if entry["level"] == "SEVERE" or "Content Security Policy" in entry["message"]]
        check(not problems, "the browser reported: %s" % problems)

        # A store that cannot be read is said in plain words.
        missing = Dashboard(arguments.cli, os.path.join(folder, "missing.sqlite"), env)
        dashboards.append(missing)
        driver.get(missing.url)
        wait.until(lambda d: d.find_element(By.ID, "status").is_displayed())
        check("does not exist" in text_of(driver, "status"),
              "unreadable store: " + text_of(driver, "status"))
        check(not os.path.exists(os.path.join(folder, "missing.sqlite")), "a store was made")

        # The program's own admission: a token from a file (never printed), the names it answers
        # for, given ones included.
        token = "file-token-0123456789"
        token_file = os.path.join(folder, "token")
        with open(token_file, "w") as out:
            out.write(token + "\n")
        os.chmod(token_file, 0o600)
        guarded = Dashboard(arguments.cli, store, env, more=(
            "--token-file", token_file, "--allow-host", "Line-Screen.example"))
        dashboards.append(guarded)
        check(token not in guarded.url, "the URL shows a token it did not make")
        api = guarded.url + "api/config"
        own = "127.0.0.1:%d" % guarded.port
        bearer = "Bearer " + token
        for headers, expected in (({"Host": own}, 401),
                                  ({"Host": own, "Authorization": "Bearer guess"}, 403),
                                  ({"Host": own, "Authorization": bearer}, 200),
                                  ({"Host": "line-screen.example", "Authorization": bearer}, 200),
                                  ({"Host": "rebound.example", "Authorization": bearer}, 421)):
            got = status_of(api, headers)
            check(got == expected, "%s: %d, not %d" % (headers, got, expected))

        # A port in use and an address that is none have their own exit codes.
        taken = subprocess.run([arguments.cli, "dashboard", "--history", store, "--listen",
                                "127.0.0.1:%d" % served.port], env=env, capture_output=True,
                               text=True, timeout=WAIT_S)
        check(taken.returncode == EXIT_LISTEN_FAILED and "in use" in taken.stderr,
              "a port in use: %d %s" % (taken.returncode, taken.stderr))
        bad = subprocess.run([arguments.cli, "dashboard", "--listen", "somewhere"], env=env,
                             capture_output=True, text=True, timeout=WAIT_S)
        check(bad.returncode == EXIT_USAGE and "--listen" in bad.stderr,
              "a bad --listen: %d %s" % (bad.returncode, bad.stderr))

        # A token file others may read, and a FIFO in its place: refused at once, as a usage
        # error.
        shared_token = os.path.join(folder, "shared-token")
        with open(shared_token, "w") as out:
            out.write(token + "\n")
        os.chmod(shared_token, 0o644)
        fifo = os.path.join(folder, "fifo-token")
        os.mkfifo(fifo, 0o600)
        for path, said in ((shared_token, "read by others"), (fifo, "not a regular file")):
            refused = subprocess.run([arguments.cli, "dashboard", "--history", store,
                                      "--listen", "127.0.0.1:0", "--token-file", path],
                                     env=env, capture_output=True, text=True, timeout=WAIT_S)
            check(refused.returncode == EXIT_USAGE and said in refused.stderr,
                  "--token-file %s: %d %s" % (path, refused.returncode, refused.stderr))

        while dashboards:
            dashboards.pop().stop()
        print("dashboard page: numbers, charts, board marks, refresh and refusals as expected")
        return 0
    finally:
        if driver is not None:
            driver.quit()
        for dashboard in dashboards:
            dashboard.process.kill()
            dashboard.process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--line-store", required=True)
    parser.add_argument("--screenshot", help="also save a screenshot of the page here (PNG)")
    arguments = parser.parse_args()
    try:
        return run(arguments)
    except AssertionError as failure:
        print("dashboard page: " + str(failure), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
