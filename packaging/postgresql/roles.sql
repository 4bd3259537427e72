-- The roles of a line's history store on PostgreSQL, and its database. Run once, by a superuser
-- (or a role with CREATEROLE and CREATEDB), on the line's server:
--   sudo -u postgres psql -v ON_ERROR_STOP=1 -f roles.sql
-- then give the owner a password (\password tv7r45_owner) or a local login of its own.
--
-- tv7r45_owner    owns the tables: makes them and brings them up to date after an upgrade
--                 (tv7r45-cli history migrate); nothing else runs as it.
-- tv7r45_station  a group: the stations and the benches' windows add their records and read what
--                 they check before adding one. Each station logs in as a role of its own in it:
--                   createuser --login --pwprompt --role=tv7r45_station line1-st1
-- tv7r45_reader   a group: the dashboard and whoever reads the line's figures (history,
--                 history summary), read only:
--                   createuser --login --pwprompt --role=tv7r45_reader line1-dashboard
-- What each group may do is granted by grants.sql, run by the owner once the tables exist.
CREATE ROLE tv7r45_owner LOGIN;
CREATE ROLE tv7r45_station NOLOGIN;
CREATE ROLE tv7r45_reader NOLOGIN;
CREATE DATABASE tv7r45 OWNER tv7r45_owner;
