-- What the stations and the readers of a line's history store may do, and no more. Run by the
-- store's owner, in its database, after `tv7r45-cli history migrate` has made the tables, and
-- again after each migration (a new table is granted here, not by default):
--   psql "service=tv7r45-owner" -v ON_ERROR_STOP=1 -f grants.sql
-- Running it again changes nothing that is already so.

-- Only the owner and the two groups may connect; nobody else may make objects anywhere in it.
DO $$
BEGIN
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO tv7r45_station, tv7r45_reader',
                 current_database());
  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO tv7r45_station, tv7r45_reader', current_schema());
END
$$;

-- A station adds runs and flashes whole (a run with its steps, findings and their pins), and
-- reads the schema's version, a record's own id (a record forwarded twice is kept once) and a
-- unit's earlier runs (its attempt, a retest). It may change or remove nothing.
REVOKE ALL ON schema_version, runs, steps, findings, finding_lines, flashes FROM tv7r45_station;
GRANT SELECT ON schema_version TO tv7r45_station;
GRANT SELECT, INSERT ON runs, flashes TO tv7r45_station;
GRANT INSERT ON steps, findings, finding_lines TO tv7r45_station;

-- A reader reads every table and view of the store, and writes nothing.
DO $$
BEGIN
  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM tv7r45_reader', current_schema());
  EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA %I TO tv7r45_reader', current_schema());
END
$$;
