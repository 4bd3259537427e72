#!/usr/bin/env python3
"""A line's PostgreSQL store under the roles that packaging/postgresql/ makes and grants: the
owner makes the tables (tv7r45-cli history migrate), a station's login records a self-test and a
station's unit, the dashboard's login serves the figures, and neither may do more than that. Then
the optional row-level policy: a station's login adds records in its own name only.

store_roles_test.py --cli PATH --server-script PATH --sql-folder PATH --state FOLDER
Exits 77 (skipped) when no PostgreSQL server can be started here."""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from private_env import private_env  # noqa: E402

EXIT_SKIPPED = 77
# Generous: a test passes on a busy machine or it is wrong.
WAIT_S = 120
ARGS = None

OWNER = "tv7r45_owner"
STATION = "st1"
OTHER_STATION = "st2"
READER = "dash"
DATABASE = "tv7r45"


class Server:
    """The test's own throwaway server; its superuser reaches it through the socket."""

    def __init__(self, state, folder):
        self.state = state
        env = dict(os.environ, TV7R45_PG_OWNER=str(os.getpid()))
        subprocess.run([ARGS.server_script, "start", state], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=WAIT_S)
        unavailable = os.path.join(state, "unavailable")
        if os.path.exists(unavailable):
            with open(unavailable) as reason:
                print("skipped: " + reason.read().strip())
            sys.exit(EXIT_SKIPPED)
        with open(os.path.join(state, "uri")) as uri:
            parts = urllib.parse.urlsplit(uri.read().strip())
        self.socket_folder = urllib.parse.parse_qs(parts.query)["host"][0]
        # Every role's password in one private password file, as a line PC keeps it.
        self.passfile = os.path.join(folder, "roles.pgpass")
        with open(os.path.join(state, "pgpass")) as superuser:
            lines = [superuser.read().strip()]
        self.passwords = {}
        for role in (OWNER, STATION, OTHER_STATION, READER):
            self.passwords[role] = os.urandom(12).hex()
            lines.append("*:*:*:%s:%s" % (role, self.passwords[role]))
        descriptor = os.open(self.passfile, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(descriptor, "w") as out:
            out.write("\n".join(lines) + "\n")

    def location(self, role, database=DATABASE):
        return "host=%s port=5432 dbname=%s user=%s passfile=%s" % (
            self.socket_folder, database, role, self.passfile)

    def psql(self, role, sql=None, script=None, database=DATABASE):
        command = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-d",
                   self.location(role, database)]
        command += ["-f", script] if script else ["-c", sql]
        return subprocess.run(command, capture_output=True, text=True, timeout=WAIT_S)

    def stop(self):
        subprocess.run([ARGS.server_script, "stop", self.state], timeout=WAIT_S)


class Dashboard:
    """tv7r45-cli dashboard on 127.0.0.1, on a port the system chooses."""

    def __init__(self, location, env):
        self.process = subprocess.Popen(
            [ARGS.cli, "dashboard", "--history", location, "--listen", "127.0.0.1:0"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            self.process.kill()
            raise AssertionError("no URL from the dashboard: " + self.process.stderr.read())

    def get(self, path):
        with urllib.request.urlopen(self.url.rstrip("/") + path, timeout=WAIT_S) as answer:
            return answer.status, json.loads(answer.read())

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.communicate(timeout=WAIT_S)
        return self.process.returncode


class StoreRoles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tv7r45-roles.")
        cls.env = private_env(cls.folder)
        cls.server = Server(ARGS.state, cls.folder)
        made = cls.server.psql("postgres", script=os.path.join(ARGS.sql_folder, "roles.sql"),
                               database="postgres")
        assert made.returncode == 0, made.stderr
        logins = [
            "ALTER ROLE %s PASSWORD '%s'" % (OWNER, cls.server.passwords[OWNER]),
            "CREATE ROLE %s LOGIN PASSWORD '%s' IN ROLE tv7r45_station"
            % (STATION, cls.server.passwords[STATION]),
            "CREATE ROLE %s LOGIN PASSWORD '%s' IN ROLE tv7r45_station"
            % (OTHER_STATION, cls.server.passwords[OTHER_STATION]),
            "CREATE ROLE %s LOGIN PASSWORD '%s' IN ROLE tv7r45_reader"
            % (READER, cls.server.passwords[READER]),
        ]
        for sql in logins:
            done = cls.server.psql("postgres", sql, database="postgres")
            assert done.returncode == 0, done.stderr

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        subprocess.run(["rm", "-rf", cls.folder])

    def cli(self, *arguments):
        return subprocess.run([ARGS.cli, *arguments], capture_output=True, text=True,
                              env=self.env, timeout=WAIT_S)

    def count(self, sql):
        counted = self.server.psql(OWNER, sql)
        self.assertEqual(counted.returncode, 0, counted.stderr)
        return int(counted.stdout.strip())

    def migrate_and_grant(self):
        migrated = self.cli("history", "migrate", "--history", self.server.location(OWNER))
        self.assertEqual(migrated.returncode, 0, migrated.stderr)
        granted = self.server.psql(OWNER, script=os.path.join(ARGS.sql_folder, "grants.sql"))
        self.assertEqual(granted.returncode, 0, granted.stderr)
        return migrated

    def self_test(self, login, station, unit):
        return self.cli("--simulate", "--history", self.server.location(login), "test",
                        "--station", station, "--dut-id", unit, "--settle", "0")

    def test_1_a_station_cannot_make_the_tables_the_owner_can(self):
        refused = self.cli("history", "migrate", "--history", self.server.location(STATION))
        self.assertEqual(refused.returncode, 8, refused.stdout + refused.stderr)
        self.assertIn("permission denied", refused.stderr)
        migrated = self.migrate_and_grant()
        self.assertIn("made with schema version", migrated.stdout)
        again = self.cli("history", "migrate", "--history", self.server.location(STATION))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("already", again.stdout)

    def test_2_each_role_does_its_work_and_no_more(self):
        self.migrate_and_grant()
        tested = self.self_test(STATION, STATION, "U-1")
        self.assertEqual(tested.returncode, 0, tested.stderr)
        self.assertEqual(self.count("SELECT count(*) FROM runs WHERE dut_id = 'U-1'"), 1)

        # The station as a line runs it: a board in its bootloader flashed, tested and judged, the
        # flash and the run recorded, then stopped.
        station = subprocess.Popen(
            [ARGS.cli, "--simulate=bootloader", "--history", self.server.location(STATION), "station",
             "--station", STATION, "--dut-id-from", "serial", "--settle", "0", "--events", "-"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, text=True)
        verdict = None
        for line in station.stdout:
            event = json.loads(line)
            if event["event"] == "verdict":
                verdict = event
                break
        station.send_signal(signal.SIGTERM)
        _, errors = station.communicate(timeout=WAIT_S)
        self.assertEqual(station.returncode, 0, errors)
        self.assertIsNotNone(verdict, errors)
        self.assertEqual(self.count("SELECT count(*) FROM runs WHERE station = '%s' AND slot IS "
                                    "NOT NULL AND dut_id = '%s'" % (STATION, verdict["dut_id"])), 1)
        self.assertEqual(self.count("SELECT count(*) FROM flashes WHERE station = '%s' AND "
                                    "result = 'verified'" % STATION), 1)

        # What a role may not do, each refused by the server.
        forbidden = [
            (STATION, "UPDATE runs SET result = 'pass'"),
            (STATION, "DELETE FROM runs"),
            (STATION, "DELETE FROM steps"),
            (STATION, "TRUNCATE flashes"),
            (STATION, "INSERT INTO schema_version VALUES (99)"),
            (STATION, "DROP TABLE findings"),
            (STATION, "CREATE TABLE mine (a integer)"),
            (READER, "INSERT INTO flashes (station) VALUES ('x')"),
            (READER, "UPDATE runs SET note = 'x'"),
            (READER, "DELETE FROM finding_lines"),
            (READER, "CREATE TABLE mine (a integer)"),
        ]
        for role, sql in forbidden:
            with self.subTest(role=role, sql=sql):
                done = self.server.psql(role, sql)
                self.assertNotEqual(done.returncode, 0, sql)
                self.assertRegex(done.stderr, "permission denied|must be owner")
        self.assertEqual(self.count("SELECT count(*) FROM runs"), 2)

        listed = self.cli("history", "--history", self.server.location(READER), "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(len(json.loads(listed.stdout)["runs"]), 2)
        summary = self.cli("history", "summary", "--history", self.server.location(READER),
                           "--include-simulated", "--json")
        self.assertEqual(summary.returncode, 0, summary.stderr)

        dashboard = Dashboard(self.server.location(READER), self.env)
        try:
            status, figures = dashboard.get("/api/summary?include_simulated=1")
            self.assertEqual(status, 200)
            self.assertEqual(figures["total"], json.loads(summary.stdout)["total"])
            status, runs = dashboard.get("/api/runs?include_simulated=1")
            self.assertEqual(status, 200)
            self.assertIn(STATION, json.dumps(runs))
        finally:
            self.assertEqual(dashboard.stop(), 0)

    def test_3_row_security_keeps_a_station_to_its_own_name(self):
        self.migrate_and_grant()
        secured = self.server.psql(OWNER,
                                   script=os.path.join(ARGS.sql_folder, "row_security.sql"))
        self.assertEqual(secured.returncode, 0, secured.stderr)
        before = self.count("SELECT count(*) FROM runs")

        own = self.self_test(STATION, STATION, "U-own")
        self.assertEqual(own.returncode, 0, own.stderr)
        self.assertEqual(self.count("SELECT count(*) FROM runs WHERE dut_id = 'U-own'"), 1)
        self.assertGreater(self.count("SELECT count(*) FROM steps s JOIN runs r ON r.id = s.run_id "
                                      "WHERE r.dut_id = 'U-own'"), 0)

        # In another station's name: not in the store; set aside with the server's reason, and
        # forwarding goes on with the next record.
        forged = self.self_test(STATION, OTHER_STATION, "U-forged")
        self.assertIn("row-level security", forged.stderr)
        synced = self.cli("history", "sync", "--history", self.server.location(STATION))
        self.assertEqual(synced.returncode, 0, synced.stdout + synced.stderr)
        self.assertIn("1 record set aside", synced.stdout)
        self.assertIn("row-level security", synced.stderr)
        after = self.self_test(STATION, STATION, "U-after")
        self.assertEqual(after.returncode, 0, after.stderr)
        self.assertEqual(self.count("SELECT count(*) FROM runs WHERE dut_id = 'U-forged'"), 0)
        self.assertEqual(self.count("SELECT count(*) FROM runs WHERE dut_id = 'U-after'"), 1)

        # Readers still see every row.
        listed = self.cli("history", "--history", self.server.location(READER), "--json",
                          "--limit", "0")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(len(json.loads(listed.stdout)["runs"]), before + 2)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--server-script", required=True)
    parser.add_argument("--sql-folder", required=True)
    parser.add_argument("--state", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
