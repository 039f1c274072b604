#pragma once
// The benchmark's installation: a data directory with a protected CONTACT.DB of realistic records
// (about 300 bytes each, keyed, stored in key order as the host's tables are), made once and kept
// between runs, plus tables.ini and a network control directory for the engine.

#include <QString>

#include "tables/Session.h"

namespace bench {

inline constexpr const char* kPassword = "benchpw";
inline constexpr const char* kJournalPassword = "journl";

struct ContactInstallation {
    QString root;  // the installation directory
    QString contactFile;
    QString journalFile;  // merge.db, the change journal (emptied by each preparation)
    int records = 0;
};

// Makes (or reuses, when it holds `records` records) the installation under root; root defaults to
// $KELSOM_BENCH_DIR or /tmp/kelsom-bench-engine.
ContactInstallation prepareContacts(int records, QString root = QString());

// The same kind of contacts in schema engine_bench of the database server of $KELSOM_BENCH_PG (made
// there once, by the server from random words of the same lengths), and an installation directory
// ($KELSOM_BENCH_DIR or /tmp/kelsom-bench-engine, with "-server") whose tables.ini names it.
ContactInstallation prepareServerContacts(int records);

// A table of `records` records keyed by two fields ("DB", "Who") whose first field holds one value
// ("MAIN") for every record, made once as data/PAIRS<records>.DB; returns its table name.
QString preparePairs(const ContactInstallation& installation, int records);

// A session configured for the installation, with the table password registered.
void configure(tables::Session& session, const ContactInstallation& installation);

// Peak resident memory of this process so far, in MiB (VmHWM).
double peakMemoryMiB();

}  // namespace bench
