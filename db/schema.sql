-- Fuellings database of the register: one row per fuelling in TANKOWANIA,
-- the grid's column titles in BAZA. Run after CREATE DATABASE (see
-- scripts/create-db.sh); the database's default character set is WIN1250.

-- Row numbers of TANKOWANIA. Not transactional: a rolled-back insert still
-- uses up its number.
CREATE SEQUENCE GEN_TANKOWANIA;

-- Record kinds (RODZ_ZAPISU): 'I' imported from a key, 'K' correction to
-- zero, '*' added or edited by the user.
-- The columns the import and the record dialog always fill are required, so
-- that the server refuses a row with one of them missing; the key columns in
-- particular, since a NULL would let a repeated row past the unique key.
CREATE TABLE TANKOWANIA (
  ID          INTEGER NOT NULL,
  STLICZYDLA  NUMERIC(9,2) NOT NULL,
  DATAGODZ    TIMESTAMP NOT NULL,
  NRUZYTK     CHAR(2) NOT NULL,
  PRZEBIEG    INTEGER,
  NRREJ       CHAR(10),
  OPERATOR    CHAR(10),
  OZNURZ      VARCHAR(6) NOT NULL,
  NRURZ       VARCHAR(7) NOT NULL,
  RODZ_ZAPISU CHAR(1) NOT NULL,
  EV_TIME     TIMESTAMP,
  CONSTRAINT PK_TANKOWANIA PRIMARY KEY (ID),
  -- A fuelling is stored once: the same reading at the same moment by the
  -- same user on the same dispenser, of the same kind, is a repeat.
  CONSTRAINT UQ_TANKOWANIA UNIQUE (STLICZYDLA, DATAGODZ, NRUZYTK, OZNURZ, NRURZ, RODZ_ZAPISU)
);

-- The list opens in DATAGODZ order and can be sorted by any column of the
-- grid: an index for each lets the server return the first rows without
-- sorting the whole table. (STLICZYDLA is served by the unique key's index.)
CREATE INDEX IX_TANKOWANIA_DATAGODZ ON TANKOWANIA (DATAGODZ);
-- The filter and record dialogs read the newest fuelling ("select
-- max(DataGodz)"): an ascending index serves only a min, a descending one the
-- max, which would otherwise read the whole table.
CREATE DESCENDING INDEX IX_TANKOWANIA_DATAGODZ_DESC ON TANKOWANIA (DATAGODZ);
CREATE INDEX IX_TANKOWANIA_NRUZYTK ON TANKOWANIA (NRUZYTK);
CREATE INDEX IX_TANKOWANIA_PRZEBIEG ON TANKOWANIA (PRZEBIEG);
CREATE INDEX IX_TANKOWANIA_NRREJ ON TANKOWANIA (NRREJ);
CREATE INDEX IX_TANKOWANIA_OPERATOR ON TANKOWANIA (OPERATOR);
CREATE INDEX IX_TANKOWANIA_OZNURZ ON TANKOWANIA (OZNURZ);
CREATE INDEX IX_TANKOWANIA_NRURZ ON TANKOWANIA (NRURZ);
-- Text columns sort by the Polish alphabet ("order by X collate PXW_PLK"),
-- which the plain indexes above do not serve (they keep serving the
-- filter's comparisons): an index on the same expression does.
CREATE INDEX IX_TANKOWANIA_NRUZYTK_PL ON TANKOWANIA COMPUTED BY (NRUZYTK COLLATE PXW_PLK);
CREATE INDEX IX_TANKOWANIA_NRREJ_PL ON TANKOWANIA COMPUTED BY (NRREJ COLLATE PXW_PLK);
CREATE INDEX IX_TANKOWANIA_OPERATOR_PL ON TANKOWANIA COMPUTED BY (OPERATOR COLLATE PXW_PLK);
CREATE INDEX IX_TANKOWANIA_OZNURZ_PL ON TANKOWANIA COMPUTED BY (OZNURZ COLLATE PXW_PLK);
CREATE INDEX IX_TANKOWANIA_NRURZ_PL ON TANKOWANIA COMPUTED BY (NRURZ COLLATE PXW_PLK);

SET TERM ^ ;
-- The program never sends an ID: the server numbers every new row.
CREATE TRIGGER TANKOWANIA_BI FOR TANKOWANIA
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ID IS NULL) THEN
    NEW.ID = NEXT VALUE FOR GEN_TANKOWANIA;
END^
SET TERM ; ^

-- The program reads the first row only: INFO1LABEL and INFO2LABEL become the
-- titles of the NRREJ and OPERATOR columns of the grid.
CREATE TABLE BAZA (
  ID                SMALLINT NOT NULL,
  INFO1LABEL        VARCHAR(30),
  INFO2LABEL        VARCHAR(30),
  DEFAULTSORTCOLUMN SMALLINT,
  CONSTRAINT PK_BAZA PRIMARY KEY (ID)
);

COMMIT;
