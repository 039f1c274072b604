#!/bin/sh
# kelsomctl move-to-postgres on an installation with a 1,000,000-record CONTACT.DB, against its floor
# measured in the same run: the records of the same tables loaded into a fresh schema by COPY from
# text files, in one transaction (no table file read, nothing checked). Prints the move's time and
# peak memory, the floor's time and the ratio.
# Usage: bench/move/run.sh [BUILD_DIR]. The installation is made once in $KELSOM_BENCH_DIR/move (default
# BUILD_DIR/bench-data/move; KELSOM_BENCH_RECORDS contacts, default 1000000). The server is the one that
# KELSOM_BENCH_PG names (a libpq connection string); without it, a throwaway one of pg_virtualenv.
set -e
build=$(cd "${1:-build}" && pwd)
if [ -z "${KELSOM_BENCH_PG:-}" ]; then
  exec pg_virtualenv -t env KELSOM_BENCH_PG="dbname=postgres" "$0" "$build"
fi
data=${KELSOM_BENCH_DIR:-$build/bench-data}/move
records=${KELSOM_BENCH_RECORDS:-1000000}
if [ ! -f "$data/tables.ini" ]; then
  "$build/bin/quillsim" create "$data" --users 20 --databases 5 --contacts "$records" --events 20000 \
    --journal --seed 3
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pg() { psql "$KELSOM_BENCH_PG" -X -q -v ON_ERROR_STOP=1 "$@"; }
pg -c 'DROP SCHEMA IF EXISTS bench_move CASCADE' -c 'DROP SCHEMA IF EXISTS bench_floor CASCADE'

/usr/bin/time -f '%e %M' -o "$work/move.time" "$build/bin/kelsomctl" --program-dir "$data" move-to-postgres \
  --conninfo "$KELSOM_BENCH_PG" --schema bench_move >"$work/move.out"
cat "$work/move.out"

# The floor: the same records as COPY text, loaded into tables made like the moved ones.
tables=$(pg -At -c "SELECT tablename FROM pg_tables WHERE schemaname = 'bench_move' ORDER BY 1")
{
  echo 'BEGIN;'
  echo 'CREATE SCHEMA bench_floor;'
  for t in $tables; do
    pg -c "\\copy bench_move.\"$t\" TO '$work/$t.copy'"
    echo "CREATE TABLE bench_floor.\"$t\" (LIKE bench_move.\"$t\" INCLUDING ALL);"
    printf '%s\n' "\\copy bench_floor.\"$t\" FROM '$work/$t.copy'"
  done
  echo 'COMMIT;'
} >"$work/floor.sql"
start=$(date +%s.%N)
pg -f "$work/floor.sql"
end=$(date +%s.%N)
echo "floor: $(pg -At -c 'SELECT count(*) FROM bench_floor.contact') contacts loaded"
pg -c 'DROP SCHEMA bench_floor CASCADE' -c 'DROP SCHEMA bench_move CASCADE'

read -r move_s peak_kib <"$work/move.time"
floor_s=$(echo "$end - $start" | bc -l)
printf 'move-to-postgres: %.2f s, peak memory %.1f MiB\n' "$move_s" "$(echo "$peak_kib / 1024" | bc -l)"
printf 'floor (COPY of the same records, one transaction): %.2f s\n' "$floor_s"
printf 'ratio: %.2f\n' "$(echo "$move_s / $floor_s" | bc -l)"
