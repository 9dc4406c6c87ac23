#!/usr/bin/env bash
# Benchmark: importing a 255-record key dump into a fuellings table of
# 1,000,000 rows, side by side with isql-fb running the same 255 existence
# checks and inserts as one script in one transaction; once with every record
# new and once with every record already stored. Target: the import at most
# 1.5 times isql's time, without reading the whole table (the counters of the
# engine show what it read). Both use the embedded engine.
# The table is made once and kept in build/bench-import (KOLMIRA_BENCH_DIR).
#   bash bench/import/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
. bench/prepare.sh import

path="$work/tankowania-1000000.fdb"
if [ ! -f "$path" ]; then
  echo "making $path ..." >&2
  rm -f "$path.tmp"
  scripts/create-db.sh "$path.tmp"
  gfix -write async -user SYSDBA "$path.tmp"
  # A million fuellings from 2005 to 2024 on twelve dispensers, the dump's
  # dispenser (ON, 0000123) among them; the key's index is built as the rows go in.
  isql-fb -q -b -u SYSDBA "$path.tmp" <<'SQL'
set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < 1000000) do begin
    insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz,
                            rodz_zapisu, ev_time)
    values (mod(:i * 37, 12000) / 100.00,
            dateadd(minute, mod(:i * 7919, 1000000) * 10, timestamp '2005-01-01 06:00'),
            lpad(mod(:i, 40), 2, '0'), 10000 + mod(:i * 13, 300000),
            'WA ' || mod(:i, 500), 'Kier' || mod(:i, 200),
            iif(mod(:i, 3) = 0, 'PB95', 'ON'), lpad(mod(:i, 12) + 118, 7, '0'), 'I', 'now');
    i = i + 1;
  end
end^
set term ;^
commit;
set statistics index uq_tankowania;
commit;
SQL
  gfix -write sync -user SYSDBA "$path.tmp"
  mv "$path.tmp" "$path"
fi
build/release/bin/bench_import "$path" --runs "$runs"
