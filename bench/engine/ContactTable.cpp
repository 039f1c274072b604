#include "ContactTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>

#include "tables/EngineError.h"
#include "tables/SqlFile.h"

namespace bench {

namespace {

const char* const kColumns =
    "\"recno\" VARCHAR(12) NOT NULL, \"who\" VARCHAR(3), \"Company\" VARCHAR(40), \"FirstName\" VARCHAR(20), "
    "\"LastName\" VARCHAR(25), \"Title\" VARCHAR(30), \"Address1\" VARCHAR(40), \"Address2\" VARCHAR(40), "
    "\"City\" VARCHAR(25), \"State\" VARCHAR(2), \"Zip\" VARCHAR(10), \"Country\" VARCHAR(20), "
    "\"Phone\" VARCHAR(20), \"Fax\" VARCHAR(20), \"Email\" VARCHAR(50), \"Created\" DATE, \"Modified\" TIMESTAMP, "
    "\"Status\" SHORTINT, \"Private\" LOGICAL, \"Notes\" VARCHAR(80), PRIMARY KEY (\"recno\")";

QString word(QRandomGenerator& random, int minLength, int maxLength) {
    static const char* letters = "abcdefghijklmnopqrstuvwxyz";
    const int length = minLength + int(random.bounded(maxLength - minLength + 1));
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) text += QLatin1Char(letters[random.bounded(26)]);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

int countRecords(const QString& file) {
    try {
        tables::SqlFile sql(file, QString::fromLatin1(kPassword));
        tables::SqlFile::Statement count(sql, QStringLiteral("SELECT count(*) FROM \"contact\""));
        return count.Step() ? count.Column(0).toInt() : -1;
    } catch (const tables::EngineError&) {
        return -1;
    }
}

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
    writeText(root + QStringLiteral("/tables.ini"), QStringLiteral("[QUILLDB]\nPATH=%1/data\n").arg(root));
    installation.contactFile = root + QStringLiteral("/data/CONTACT.DB");
    installation.journalFile = root + QStringLiteral("/data/merge.db");
    QFile::remove(installation.journalFile);
    {
        tables::SqlFile journal(installation.journalFile, QString::fromLatin1(kJournalPassword),
                                tables::SqlFile::Mode::Create);
        journal.Exec(QStringLiteral(
            "CREATE TABLE \"merge\" (\"recno\" VARCHAR(25), \"dateGMT\" DATE, \"time\" TIME, \"who\" VARCHAR(3), "
            "\"database\" SHORTINT, \"action\" SHORTINT, \"fieldname\" VARCHAR(40), \"to\" VARCHAR(255), "
            "\"memo\" TEXT, \"DB\" VARCHAR(8))"));
    }
    if (QFileInfo::exists(installation.contactFile) && countRecords(installation.contactFile) == records)
        return installation;
    QFile::remove(installation.contactFile);
    std::fprintf(stderr, "making CONTACT.DB with %d records in %s ...\n", records, qPrintable(root));
    tables::SqlFile sql(installation.contactFile, QString::fromLatin1(kPassword), tables::SqlFile::Mode::Create);
    sql.Exec(QStringLiteral("CREATE TABLE \"contact\" (%1) WITHOUT ROWID").arg(QString::fromLatin1(kColumns)));
    sql.Exec(QStringLiteral("BEGIN"));
    tables::SqlFile::Statement insert(
        sql, QStringLiteral("INSERT INTO \"contact\" VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    QRandomGenerator random(42);
    const QStringList users{"ADM", "BOB", "CAR", "DAN", "EVE", "FAY", "GUS", "HAL", "IVY", "JO"};
    for (int i = 0; i < records; ++i) {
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
        for (int c = 0; c < row.size(); ++c) insert.Bind(c + 1, row[c]);
        insert.Step();
        insert.Reset();
    }
    sql.Exec(QStringLiteral("COMMIT"));
    return installation;
}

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
    tables::SqlFile::Statement insert(sql, QStringLiteral("INSERT INTO \"pairs\" VALUES ('MAIN', ?, 1, 'note')"));
    for (int i = 0; i < records; ++i) {
        insert.Bind(1, QStringLiteral("U%1").arg(i, 7, 10, QLatin1Char('0')));
        insert.Step();
        insert.Reset();
    }
    sql.Exec(QStringLiteral("COMMIT"));
    return name;
}

void configure(tables::Session& session, const ContactInstallation& installation) {
    session.SetConfigFile(installation.root + QStringLiteral("/tables.ini"));
    session.SetNetFileDir(installation.root + QStringLiteral("/netctl"));
    session.AddPassword(QString::fromLatin1(kPassword));
    session.AddPassword(QString::fromLatin1(kJournalPassword));
}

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
