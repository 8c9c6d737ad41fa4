-- The clerks' account on the program's own tables, beside its rights on the
-- fee tables, once the tables are there (program-tables-mariadb.sql).
-- See /usr/share/doc/tq47150/admin/program-tables.md.
GRANT SELECT, INSERT, UPDATE ON tq.TQ_RUN_LOCK TO 'clerk'@'%';
GRANT SELECT, INSERT ON tq.TQ_RUN_RECORD TO 'clerk'@'%';
GRANT SELECT, INSERT, DELETE ON tq.TQ_RUN_PREPAYMENT TO 'clerk'@'%';
GRANT SELECT, INSERT, DELETE ON tq.TQ_RUN_KEPT_ROW TO 'clerk'@'%';
-- Only if the program is to make its tables itself:
-- GRANT CREATE ON tq.* TO 'clerk'@'%';
