#!/usr/bin/env bash
# A throwaway PostgreSQL server for the history tests and benchmarks: a fresh cluster in a
# temporary folder, reachable only through a Unix socket in that folder. Only the tests get in:
# the folder and the socket admit only the server's user (and root), and the one role logs in
# with a password made at random for this server, kept in a password file that only the user
# running the tests can read. In TCP mode (for programs that cannot reach the socket: the Windows
# build under Wine) it also listens on 127.0.0.1 on a free port, and admits there only that role,
# by password (scram-sha-256); the URI then carries the password itself.
#
#   pg_test_server.sh start STATE_DIR [tcp]
#                                       writes STATE_DIR/uri (a libpq URI for the server's
#                                       "postgres" database, naming STATE_DIR/pgpass as its
#                                       password file, or in TCP mode 127.0.0.1, its port and
#                                       the password), or STATE_DIR/unavailable with the
#                                       reason when no server can be started (the tests then skip)
#   pg_test_server.sh stop STATE_DIR    stops that server and removes its folder
#   pg_test_server.sh halt STATE_DIR    stops that server but keeps its data (a server gone
#                                       in the middle of a run)
#   pg_test_server.sh resume STATE_DIR  starts a halted server again on the same socket
#
# TV7R45_PG_OWNER=PID (or "parent", the process that ran this script) ties the server to that
# process: it is stopped within a second of the process ending, however it ends (a benchmark
# stopped by Ctrl-C, a test run killed), unless it was stopped before.
#
# The server refuses to run as root, so under root it runs as the "postgres" user (or "nobody").
set -uo pipefail

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
owner=${TV7R45_PG_OWNER:-}
[[ $owner == parent ]] && owner=$PPID
action=${1:-}
state=${2:-}
mode=${3:-socket}
if [[ -z "$action" || -z "$state" || ! $mode =~ ^(socket|tcp)$ ]]; then
  echo "usage: $0 start|stop|halt|resume STATE_DIR [tcp]" >&2
  exit 2
fi

as_server=()
server_user=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  server_user=nobody
  id postgres >/dev/null 2>&1 && server_user=postgres
  as_server=(runuser -u "$server_user" --)
fi

# The newest installed server that has both tools.
bin=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
  [[ -x "$dir/initdb" && -x "$dir/pg_ctl" ]] && bin=$dir
done

stop() {
  [[ -f "$state/server" ]] || return 0
  local folder
  folder=$(cat "$state/server")
  if [[ -d "$folder/data" && -n "$bin" ]]; then
    (cd / && "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null 2>&1)
  fi
  rm -rf -- "$folder"
  rm -f -- "$state/server" "$state/uri" "$state/pgpass" "$state/unavailable"
}

unavailable() {
  echo "pg_test_server: no PostgreSQL server for the tests: $1" >&2
  stop
  echo "$1" >"$state/unavailable"
  exit 0
}

# Starts the server of the cluster in $1 on its socket there, and on 127.0.0.1 at the port in
# $1/port when there is one (TCP mode).
run_server() {
  local listen="" port=5432
  if [[ -f "$1/port" ]]; then
    listen=127.0.0.1
    port=$(cat "$1/port")
  fi
  (cd / && "${as_server[@]}" "$bin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 \
    -o "-c listen_addresses='$listen' -k $1 -c unix_socket_permissions=0700 -p $port \
        -c fsync=off -c max_connections=50" \
    start >/dev/null 2>&1)
}

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$action" in
  stop)
    stop
    exit 0
    ;;
  halt | resume)
    [[ -f "$state/server" && -n "$bin" ]] || exit 1
    folder=$(cat "$state/server")
    if [[ "$action" == halt ]]; then
      (cd / && "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1)
    else
      run_server "$folder"
    fi
    exit
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac

mkdir -p "$state"
state=$(cd "$state" && pwd)
stop  # a server left by an interrupted run
rm -f -- "$state/unavailable"
[[ -n "$bin" ]] || unavailable "no initdb/pg_ctl under /usr/lib/postgresql/*/bin (Debian package postgresql)"

# A short path under /tmp: a Unix socket's path has a small length limit.
folder=$(mktemp -d /tmp/tv7r45-pg.XXXXXX) || unavailable "cannot make a temporary folder"
echo "$folder" >"$state/server"
chown "$server_user" "$folder" 2>/dev/null
chmod 0700 "$folder"

# The role's password: for initdb in a file of the server's user, for the tests in a libpq
# password file of the user running them (libpq refuses one that others may read).
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
(umask 077 && printf '%s\n' "$password" >"$folder/password") ||
  unavailable "cannot write the password file"
chown "$server_user" "$folder/password" 2>/dev/null
(umask 077 && printf '*:*:*:postgres:%s\n' "$password" >"$state/pgpass") ||
  unavailable "cannot write $state/pgpass"

# The server's tools change into the data folder; start them from one the server user may read.
cd / || unavailable "cannot change to /"
if ! "${as_server[@]}" "$bin/initdb" -D "$folder/data" -U postgres -A scram-sha-256 \
  --pwfile="$folder/password" -E UTF8 --locale=C --no-sync >"$folder/initdb.log" 2>&1; then
  unavailable "initdb failed: $(tail -n 3 "$folder/initdb.log" | tr '\n' ' ')"
fi
rm -f -- "$folder/password"
if [[ $mode == tcp ]]; then
  # Over TCP only the test role gets in, and only with its password; the socket stays for pg_ctl.
  printf '%s\n' "local all postgres scram-sha-256" "host all postgres 127.0.0.1/32 scram-sha-256" \
    >"$folder/data/pg_hba.conf"
  # Another program may take the port between the choice and the start: choose again.
  for attempt in 1 2 3; do
    free_port >"$folder/port" || unavailable "no free TCP port (python3 is needed to find one)"
    chown "$server_user" "$folder/port" 2>/dev/null
    run_server "$folder" && break
    [[ $attempt == 3 ]] &&
      unavailable "the server did not start: $(tail -n 3 "$folder/server.log" 2>/dev/null | tr '\n' ' ')"
  done
  (umask 077 &&
    echo "postgresql://postgres:$password@127.0.0.1:$(cat "$folder/port")/postgres?sslmode=disable" \
      >"$state/uri")
else
  if ! run_server "$folder"; then
    unavailable "the server did not start: $(tail -n 3 "$folder/server.log" 2>/dev/null | tr '\n' ' ')"
  fi
  echo "postgresql:///postgres?host=$folder&port=5432&user=postgres&passfile=$state/pgpass" \
    >"$state/uri"
fi
if [[ -n $owner ]]; then
  # Watches from a session of its own, so that the owner's process group is not its own; it ends
  # by itself when the server is stopped in time.
  setsid bash -c 'while kill -0 "$1" 2>/dev/null && [[ -d $2 ]]; do sleep 1; done
    if [[ -d $2 && "$(cat "$3/server" 2>/dev/null)" == "$2" ]]; then exec "$4" stop "$3"; fi' \
    pg_owner_watch "$owner" "$folder" "$state" "$self" </dev/null >/dev/null 2>&1 &
fi
echo "pg_test_server: $("$bin/pg_ctl" --version) on $folder"
