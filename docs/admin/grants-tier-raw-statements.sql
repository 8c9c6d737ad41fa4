-- The account of a tier started with --raw-statements for clients of earlier
-- versions: the data statements on the school's tables and the program's own.
-- See /usr/share/doc/tq47150/admin/tier.md.
GRANT SELECT, INSERT, UPDATE, DELETE ON tq.TQT08 TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT, DELETE ON tq.TQM05 TO 'tq47150tier'@'localhost';
GRANT SELECT, UPDATE ON tq.TQM06 TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT, UPDATE ON tq.TQ_RUN_LOCK TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT ON tq.TQ_RUN_RECORD TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT, DELETE ON tq.TQ_RUN_PREPAYMENT TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT, DELETE ON tq.TQ_RUN_KEPT_ROW TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT, DELETE ON tq.TQ_RUN_REQUEST TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.TQT01 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.TQT02 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.TQC05 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.TQM02 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.TQC02 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.PMC01 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.PMT03 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.PMT01 TO 'tq47150tier'@'localhost';
GRANT SELECT ON tq.FNC01 TO 'tq47150tier'@'localhost';
