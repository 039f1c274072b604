// Peak memory of one First/Next walk over CONTACT.DB, in a process that does nothing else (the table
// must exist: bench_engine makes it; on a server it is made here when missing). Prints the records walked and VmHWM before and after.

#include <cstdio>

#include "ContactTable.h"
#include "tables/Table.h"

int main(int argc, char** argv) {
    const int records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    // On the database server of $KELSOM_BENCH_PG when it is set (bench/on-server), else CONTACT.DB.
    const bench::ContactInstallation installation = qEnvironmentVariableIsEmpty("KELSOM_BENCH_PG")
                                                        ? bench::prepareContacts(records)
                                                        : bench::prepareServerContacts(records);
    const double before = bench::peakMemoryMiB();
    tables::Session session;
    bench::configure(session, installation);
    tables::Table table(QStringLiteral("QUILLDB"), QStringLiteral("CONTACT.DB"), QString(), session);
    table.Open();
    qint64 rows = 0;
    qint64 chars = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        chars += table.FieldByName(QStringLiteral("who")).AsString().size() +
                 table.FieldByName(QStringLiteral("LastName")).AsString().size() +
                 table.FieldByName(QStringLiteral("City")).AsString().size();
        ++rows;
    }
    std::printf("walked %lld records (%lld characters); peak memory before %.1f MiB, after the walk %.1f MiB\n", rows,
                chars, before, bench::peakMemoryMiB());
    return rows == records ? 0 : 1;
}
