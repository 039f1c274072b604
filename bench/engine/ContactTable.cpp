/*
 * Builds the benchmark data and reuses it across runs: an encrypted CONTACT.DB of reproducible
 * random contacts, a journal merge.db made empty again on every preparation, a table whose key's
 * first field is the same for every record, and, on a server, the same kind of contacts generated
 * there in schema engine_bench. Each maker counts what is already there and rebuilds only when the
 * count differs from the one asked for. Both installation makers write a tables.ini naming where
 * the data lives. configure then points a Session at that file and registers both passwords, so a
 * prepare call must come first.
 */
#include "ContactTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>

#include "tables/AliasSettings.h"
#include "tables/EngineError.h"
#include "tables/ServerConnection.h"
#include "tables/SqlFile.h"

namespace bench {

namespace {

// The contact columns in the engine's type names. The table is created WITHOUT ROWID, so rows are
// stored in recno order, as a walk in key order expects.
const char* const kColumns =
    "\"recno\" VARCHAR(12) NOT NULL, \"who\" VARCHAR(3), \"Company\" VARCHAR(40), \"FirstName\" VARCHAR(20), "
    "\"LastName\" VARCHAR(25), \"Title\" VARCHAR(30), \"Address1\" VARCHAR(40), \"Address2\" VARCHAR(40), "
    "\"City\" VARCHAR(25), \"State\" VARCHAR(2), \"Zip\" VARCHAR(10), \"Country\" VARCHAR(20), "
    "\"Phone\" VARCHAR(20), \"Fax\" VARCHAR(20), \"Email\" VARCHAR(50), \"Created\" DATE, \"Modified\" TIMESTAMP, "
    "\"Status\" SHORTINT, \"Private\" LOGICAL, \"Notes\" VARCHAR(80), PRIMARY KEY (\"recno\")";

// Draws the length uniformly from minLength..maxLength inclusive. For example, 8 and 30 give
// bounded(23), which is 0..22, so the length is 8..30 letters.
QString word(QRandomGenerator& random, int minLength, int maxLength) {
    static const char* letters = "abcdefghijklmnopqrstuvwxyz";
    const int length = minLength + int(random.bounded(maxLength - minLength + 1));
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) text += QLatin1Char(letters[random.bounded(26)]);
    // Guards a zero length, where text[0] would index past the end.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Returns -1 when opening or querying throws EngineError, for example for a wrong key or a missing
// table. Callers compare the result with the wanted count, so -1 always leads to a rebuild.
int countRecords(const QString& file) {
    try {
        tables::SqlFile sql(file, QString::fromLatin1(kPassword));
        tables::SqlFile::Statement count(sql, QStringLiteral("SELECT count(*) FROM \"contact\""));
        return count.Step() ? count.Column(0).toInt() : -1;
    } catch (const tables::EngineError&) {
        return -1;
    }
}

// Truncates, so the file holds exactly this text afterwards.
void writeText(const QString& path, const QString& text) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}

}  // namespace

ContactInstallation prepareContacts(int records, QString root) {
    if (root.isEmpty())
        root = qEnvironmentVariable("KELSOM_BENCH_DIR", QStringLiteral("/tmp/kelsom-bench-engine"));
    ContactInstallation installation;
    installation.root = root;
    installation.records = records;
    QDir().mkpath(root + QStringLiteral("/data"));
    QDir().mkpath(root + QStringLiteral("/netctl"));
    // Rewritten on every call so alias QUILLDB names this root's data directory, even when the
    // data is reused.
    writeText(root + QStringLiteral("/tables.ini"), QStringLiteral("[QUILLDB]\nPATH=%1/data\n").arg(root));
    installation.contactFile = root + QStringLiteral("/data/CONTACT.DB");
    installation.journalFile = root + QStringLiteral("/data/merge.db");
    // The journal is deleted and recreated even when the contacts are kept, so every preparation
    // starts with no journal rows. The inner scope closes merge.db before CONTACT.DB is touched.
    QFile::remove(installation.journalFile);
    {
        tables::SqlFile journal(installation.journalFile, QString::fromLatin1(kJournalPassword),
                                tables::SqlFile::Mode::Create);
        journal.Exec(QStringLiteral(
            "CREATE TABLE \"merge\" (\"recno\" VARCHAR(25), \"dateGMT\" DATE, \"time\" TIME, \"who\" VARCHAR(3), "
            "\"database\" SHORTINT, \"action\" SHORTINT, \"fieldname\" VARCHAR(40), \"to\" VARCHAR(255), "
            "\"memo\" TEXT, \"DB\" VARCHAR(8))"));
    }
    // Reuse needs an exact count. Asking for 100,000 records where 1,000,000 exist rebuilds the
    // file.
    if (QFileInfo::exists(installation.contactFile) && countRecords(installation.contactFile) == records)
        return installation;
    QFile::remove(installation.contactFile);
    std::fprintf(stderr, "making CONTACT.DB with %d records in %s ...\n", records, qPrintable(root));
    tables::SqlFile sql(installation.contactFile, QString::fromLatin1(kPassword), tables::SqlFile::Mode::Create);
    sql.Exec(QStringLiteral("CREATE TABLE \"contact\" (%1) WITHOUT ROWID").arg(QString::fromLatin1(kColumns)));
    // One transaction around all inserts. Without it, each insert would commit on its own.
    sql.Exec(QStringLiteral("BEGIN"));
    tables::SqlFile::Statement insert(
        sql, QStringLiteral("INSERT INTO \"contact\" VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // A fixed seed gives the same rows for the same record count on every build.
    QRandomGenerator random(42);
    const QStringList users{"ADM", "BOB", "CAR", "DAN", "EVE", "FAY", "GUS", "HAL", "IVY", "JO"};
    for (int i = 0; i < records; ++i) {
        // Twenty values in kColumns order. recno is "R" plus ten zero-padded digits (i=7 gives
        // R0000000007, 11 characters), so string order matches i. Address2 is filled one time in
        // four and Fax half the time. Created holds day numbers 36000..44999, and Modified holds
        // fractional days 40000..45000.
        const QVariantList row{
            QStringLiteral("R%1").arg(i, 10, 10, QLatin1Char('0')),
            users[int(random.bounded(users.size()))],
            word(random, 8, 30),
            word(random, 4, 10),
            word(random, 5, 14),
            word(random, 6, 20),
            QStringLiteral("%1 %2 Street").arg(random.bounded(9999)).arg(word(random, 5, 12)),
            random.bounded(4) == 0 ? word(random, 5, 20) : QString(),
            word(random, 5, 14),
            QStringLiteral("NY"),
            QStringLiteral("%1").arg(random.bounded(99999), 5, 10, QLatin1Char('0')),
            QStringLiteral("USA"),
            QStringLiteral("555-%1").arg(random.bounded(9999999), 7, 10, QLatin1Char('0')),
            random.bounded(2) ? QStringLiteral("555-%1").arg(random.bounded(9999999), 7, 10, QLatin1Char('0'))
                              : QString(),
            word(random, 5, 12) + QStringLiteral("@") + word(random, 5, 10).toLower() + QStringLiteral(".com"),
            qlonglong(36000 + random.bounded(9000)),
            40000.0 + random.bounded(5000) + random.generateDouble(),
            qlonglong(random.bounded(5)),
            qlonglong(random.bounded(2)),
            word(random, 20, 70),
        };
        // Parameters are numbered from 1, hence c + 1.
        for (int c = 0; c < row.size(); ++c) insert.Bind(c + 1, row[c]);
        insert.Step();
        // Reset lets the same prepared insert run for the next row.
        insert.Reset();
    }
    sql.Exec(QStringLiteral("COMMIT"));
    return installation;
}

// Only netctl is made here, because the table lives on the server that the tables.ini written
// below names through CONNINFO and SCHEMA.
ContactInstallation prepareServerContacts(int records) {
    const QString connInfo = qEnvironmentVariable("KELSOM_BENCH_PG");
    ContactInstallation installation;
    installation.root = qEnvironmentVariable("KELSOM_BENCH_DIR", QStringLiteral("/tmp/kelsom-bench-engine")) +
                        QStringLiteral("-server");
    installation.records = records;
    QDir().mkpath(installation.root + QStringLiteral("/netctl"));
    writeText(installation.root + QStringLiteral("/tables.ini"),
              QStringLiteral("[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=%1\nSCHEMA=engine_bench\n").arg(connInfo));
    const tables::AliasSettings alias = tables::ReadAliasSettings(
        QStringLiteral("QUILLDB"), {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + connInfo},
        QStringLiteral("KELSOM_BENCH_PG"));
    tables::ServerConnection server(alias, {QStringLiteral("bench_engine"), QString(), QStringLiteral("bench")});
    const QString label = QStringLiteral("engine_bench.contact");
    // Counted, not estimated: the table statistics' estimate may differ from the count after an analyze,
    // and the table would be made again inside the run being measured.
    const tables::ServerResult there =
        server.exec(QStringLiteral("SELECT to_regclass('engine_bench.contact') IS NOT NULL"), {}, label);
    // The server returns a boolean as the text "t". The table is kept only if it exists and its
    // exact count matches. A count is used because an estimate could miss and trigger a rebuild
    // inside a measured run.
    if (there.text(0, 0) == QLatin1String("t") &&
        server.exec(QStringLiteral("SELECT count(*) FROM engine_bench.contact"), {}, label).text(0, 0).toLongLong() ==
            records)
        return installation;
    std::fprintf(stderr, "making engine_bench.contact with %d records on the server ...\n", records);
    // CASCADE also drops anything left in the schema from an earlier build.
    server.exec(QStringLiteral("DROP SCHEMA IF EXISTS engine_bench CASCADE"), {}, label);
    server.exec(QStringLiteral("CREATE SCHEMA engine_bench"), {}, label);
    // COLLATE "C" makes text compare byte by byte, as SQLite's default binary collation does.
    // Ordering by recno then gives the same sequence as in CONTACT.DB.
    server.exec(QStringLiteral(
                    "CREATE TABLE engine_bench.contact (\"recno\" varchar(12) COLLATE \"C\" NOT NULL, "
                    "\"who\" varchar(3) COLLATE \"C\", \"Company\" varchar(40) COLLATE \"C\", "
                    "\"FirstName\" varchar(20) COLLATE \"C\", \"LastName\" varchar(25) COLLATE \"C\", "
                    "\"Title\" varchar(30) COLLATE \"C\", \"Address1\" varchar(40) COLLATE \"C\", "
                    "\"Address2\" varchar(40) COLLATE \"C\", \"City\" varchar(25) COLLATE \"C\", "
                    "\"State\" varchar(2) COLLATE \"C\", \"Zip\" varchar(10) COLLATE \"C\", "
                    "\"Country\" varchar(20) COLLATE \"C\", \"Phone\" varchar(20) COLLATE \"C\", "
                    "\"Fax\" varchar(20) COLLATE \"C\", \"Email\" varchar(50) COLLATE \"C\", \"Created\" date, "
                    "\"Modified\" timestamp, \"Status\" smallint, \"Private\" boolean, "
                    "\"Notes\" varchar(80) COLLATE \"C\", PRIMARY KEY (\"recno\"))"),
                {}, label);
    // Words of random letters as long as those of CONTACT.DB's records.
    auto word = [](int low, int high) {
        // Builds a SQL expression, not a word. Three md5 hex strings (96 characters) are cut to
        // low + floor(random() * (high - low + 1)) characters. For 20 and 70 that is 20..70, which
        // always fits within the 96. initcap then capitalizes the result.
        return QStringLiteral("initcap(substr(md5(random()::text) || md5(random()::text) || md5(random()::text), 1, "
                              "%1 + floor(random() * %2)::int))")
            .arg(low)
            .arg(high - low + 1);
    };
    // Seeds the server's random() for this connection, so the insert below yields the same rows on
    // each build.
    server.exec(QStringLiteral("SELECT setseed(0.42)"), {}, label);
    // The first arg call fills %1..%9, the next fills %10, and the last fills %11 with records -
    // 1, so generate_series yields exactly `records` rows. The substituted expressions must
    // contain no %N themselves, or later arg calls would replace inside them. Adding day numbers
    // to 1899-12-30 turns the file's numeric dates into server dates.
    server.exec(
        QStringLiteral("INSERT INTO engine_bench.contact SELECT 'R' || lpad(i::text, 10, '0'), "
                       "(ARRAY['ADM','BOB','CAR','DAN','EVE','FAY','GUS','HAL','IVY','JO'])[1 + floor(random() * 10)::int], "
                       "%1, %2, %3, %4, floor(random() * 9999)::int || ' ' || %5 || ' Street', "
                       "CASE WHEN random() < 0.25 THEN %6 END, %7, 'NY', lpad(floor(random() * 99999)::text, 5, '0'), "
                       "'USA', '555-' || lpad(floor(random() * 9999999)::text, 7, '0'), "
                       "CASE WHEN random() < 0.5 THEN '555-' || lpad(floor(random() * 9999999)::text, 7, '0') END, "
                       "%8 || '@' || lower(%9) || '.com', date '1899-12-30' + (36000 + floor(random() * 9000))::int, "
                       "timestamp '1899-12-30' + (40000 + random() * 5000) * interval '1 day', "
                       "floor(random() * 5)::smallint, random() < 0.5, %10 FROM generate_series(0, %11) i")
            .arg(word(8, 30), word(4, 10), word(5, 14), word(6, 20), word(5, 12), word(5, 20), word(5, 14),
                 word(5, 12), word(5, 10))
            .arg(word(20, 70))
            .arg(records - 1),
        {}, label);
    // Refreshes statistics and visibility after the bulk load, so the first measured query does
    // not pay for it.
    server.exec(QStringLiteral("VACUUM ANALYZE engine_bench.contact"), {}, label);
    return installation;
}

// The name depends on the count (10000 gives PAIRS10000.DB), so each size has its own file. Any
// EngineError while checking falls through to a rebuild.
QString preparePairs(const ContactInstallation& installation, int records) {
    const QString name = QStringLiteral("PAIRS%1.DB").arg(records);
    const QString path = installation.root + QStringLiteral("/data/") + name;
    try {
        tables::SqlFile sql(path, QString::fromLatin1(kPassword));
        tables::SqlFile::Statement count(sql, QStringLiteral("SELECT count(*) FROM \"pairs\""));
        if (count.Step() && count.Column(0).toInt() == records)
            return name;
    } catch (const tables::EngineError&) {
    }
    QFile::remove(path);
    std::fprintf(stderr, "making %s ...\n", qPrintable(name));
    tables::SqlFile sql(path, QString::fromLatin1(kPassword), tables::SqlFile::Mode::Create);
    sql.Exec(
        QStringLiteral("CREATE TABLE \"pairs\" (\"DB\" VARCHAR(8), \"Who\" VARCHAR(8), \"Access\" LOGICAL, "
                       "\"Note\" VARCHAR(20), PRIMARY KEY (\"DB\", \"Who\")) WITHOUT ROWID"));
    sql.Exec(QStringLiteral("BEGIN"));
    // DB is 'MAIN' in every row, so only Who tells keys apart. Who is "U" plus seven zero-padded
    // digits (U0000042).
    tables::SqlFile::Statement insert(sql, QStringLiteral("INSERT INTO \"pairs\" VALUES ('MAIN', ?, 1, 'note')"));
    for (int i = 0; i < records; ++i) {
        insert.Bind(1, QStringLiteral("U%1").arg(i, 7, 10, QLatin1Char('0')));
        insert.Step();
        insert.Reset();
    }
    sql.Exec(QStringLiteral("COMMIT"));
    return name;
}

// Both passwords are registered because CONTACT.DB and merge.db use different keys.
void configure(tables::Session& session, const ContactInstallation& installation) {
    session.SetConfigFile(installation.root + QStringLiteral("/tables.ini"));
    session.SetNetFileDir(installation.root + QStringLiteral("/netctl"));
    session.AddPassword(QString::fromLatin1(kPassword));
    session.AddPassword(QString::fromLatin1(kJournalPassword));
}

// VmHWM is given in kB. "VmHWM:   524288 kB" becomes 524288 / 1024 = 512 MiB. Returns -1 when the
// file cannot be read or has no such line.
double peakMemoryMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

}  // namespace bench
