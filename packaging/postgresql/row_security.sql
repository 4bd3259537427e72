-- Optional, beside grants.sql: a station may add only records that carry its own name, so that one
-- station's login cannot write records in another's name. Each station's login role is then named
-- as the station is (its --station, by default the host name). Readers and the owner are not
-- limited; every row stays readable to those granted SELECT. Run by the store's owner, in its
-- database, after grants.sql:
--   psql "service=tv7r45-owner" -v ON_ERROR_STOP=1 -f row_security.sql
-- A record refused so waits in the station's local spool with the server's reason ("new row
-- violates row-level security policy"). Undo with ALTER TABLE ... DISABLE ROW LEVEL SECURITY.
ALTER TABLE runs ENABLE ROW LEVEL SECURITY;
ALTER TABLE flashes ENABLE ROW LEVEL SECURITY;
ALTER TABLE steps ENABLE ROW LEVEL SECURITY;
ALTER TABLE findings ENABLE ROW LEVEL SECURITY;
ALTER TABLE finding_lines ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS readable ON runs;
DROP POLICY IF EXISTS readable ON flashes;
DROP POLICY IF EXISTS readable ON steps;
DROP POLICY IF EXISTS readable ON findings;
DROP POLICY IF EXISTS readable ON finding_lines;
CREATE POLICY readable ON runs FOR SELECT USING (true);
CREATE POLICY readable ON flashes FOR SELECT USING (true);
CREATE POLICY readable ON steps FOR SELECT USING (true);
CREATE POLICY readable ON findings FOR SELECT USING (true);
CREATE POLICY readable ON finding_lines FOR SELECT USING (true);

DROP POLICY IF EXISTS station_adds_its_own ON runs;
DROP POLICY IF EXISTS station_adds_its_own ON flashes;
DROP POLICY IF EXISTS station_adds_its_own ON steps;
DROP POLICY IF EXISTS station_adds_its_own ON findings;
DROP POLICY IF EXISTS station_adds_its_own ON finding_lines;
CREATE POLICY station_adds_its_own ON runs FOR INSERT TO tv7r45_station
  WITH CHECK (station = current_user);
CREATE POLICY station_adds_its_own ON flashes FOR INSERT TO tv7r45_station
  WITH CHECK (station = current_user);
CREATE POLICY station_adds_its_own ON steps FOR INSERT TO tv7r45_station
  WITH CHECK (EXISTS (SELECT 1 FROM runs WHERE runs.id = run_id AND runs.station = current_user));
CREATE POLICY station_adds_its_own ON findings FOR INSERT TO tv7r45_station
  WITH CHECK (EXISTS (SELECT 1 FROM runs WHERE runs.id = run_id AND runs.station = current_user));
CREATE POLICY station_adds_its_own ON finding_lines FOR INSERT TO tv7r45_station
  WITH CHECK (EXISTS (SELECT 1 FROM runs WHERE runs.id = run_id AND runs.station = current_user));
