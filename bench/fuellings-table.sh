# Sourced by a benchmark's run.sh after bench/prepare.sh: make_table N makes
# (once) and names a database in $work holding N fuellings.
# A table of n fuellings: times spread over the years in an order unlike the
# insert order, several dispensers, users, vehicles and drivers.
make_table() {
  local n="$1" path="$work/tankowania-$1.fdb"
  if [ ! -f "$path" ]; then
    echo "making $path ..." >&2
    rm -f "$path.tmp"
    scripts/create-db.sh "$path.tmp"
    # Filling goes without a disk sync per page and with the plain indexes
    # built once at the end; the benchmark itself only reads.
    gfix -write async -user SYSDBA "$path.tmp"
    local ix
    ix="IX_TANKOWANIA_DATAGODZ IX_TANKOWANIA_DATAGODZ_DESC IX_TANKOWANIA_NRUZYTK IX_TANKOWANIA_PRZEBIEG IX_TANKOWANIA_NRREJ
        IX_TANKOWANIA_OPERATOR IX_TANKOWANIA_OZNURZ IX_TANKOWANIA_NRURZ IX_TANKOWANIA_NRUZYTK_PL
        IX_TANKOWANIA_NRREJ_PL IX_TANKOWANIA_OPERATOR_PL IX_TANKOWANIA_OZNURZ_PL IX_TANKOWANIA_NRURZ_PL"
    isql-fb -q -b -u SYSDBA "$path.tmp" <<SQL
$(for i in $ix; do echo "alter index $i inactive;"; done)
commit;
set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < $n) do begin
    insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz,
                            rodz_zapisu, ev_time)
    values (mod(:i * 37, 12000) / 100.00,
            dateadd(minute, mod(:i * 7919, $n), timestamp '2005-01-01 06:00'),
            lpad(mod(:i, 40), 2, '0'), 10000 + mod(:i * 13, 300000),
            'WA ' || mod(:i, 500), 'Kier' || mod(:i, 200),
            iif(mod(:i, 3) = 0, 'PB95', 'ON'), lpad(mod(:i, 12), 7, '0'), 'I', 'now');
    i = i + 1;
  end
end^
set term ;^
commit;
$(for i in $ix; do echo "alter index $i active;"; done)
commit;
SQL
    gfix -write sync -user SYSDBA "$path.tmp"
    mv "$path.tmp" "$path"
  fi
  echo "$path"
}
