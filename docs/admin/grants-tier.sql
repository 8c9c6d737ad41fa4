-- The tier's account, held to what the program's own statements need (a tier
-- started as the package starts it). See /usr/share/doc/tq47150/admin/tier.md.
CREATE USER 'tq47150tier'@'localhost' IDENTIFIED BY '...';
GRANT SELECT, INSERT, DELETE, UPDATE (FEE_AMT, ADJ_AMT) ON tq.TQT08 TO 'tq47150tier'@'localhost';
GRANT SELECT, INSERT, DELETE ON tq.TQM05 TO 'tq47150tier'@'localhost';
GRANT SELECT, UPDATE (PROC_YN, CLASS_NO) ON tq.TQM06 TO 'tq47150tier'@'localhost';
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
