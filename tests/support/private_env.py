"""The environment of a program a Python test runs: a home of its own inside the test's folder, so
that nothing reaches the user's real data, and no PostgreSQL setting of the user's."""

import os

PG_SETTINGS = ("PGSERVICE", "PGSERVICEFILE", "PGPASSFILE", "PGPASSWORD", "PGUSER", "PGDATABASE",
               "PGHOST", "PGPORT")


def private_env(folder):
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_STATE_HOME=os.path.join(home, ".local", "state"))
    for setting in PG_SETTINGS:
        env.pop(setting, None)
    return env
