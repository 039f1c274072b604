// kelsomctl move-to-postgres: a shared-directory installation copied into a schema of the test server,
// every table equal afterwards as the engine reads it, the shared directory untouched, and the refusals
// (a schema with tables, a table held by another process, a password on the command line, a value the
// server cannot keep) leaving nothing behind on the server.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "QStringPrinter.h"
#include "Schema.h"
#include "TestInstallation.h"
#include "TestServer.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

// Messages of failed expectations show the program's output as text.
std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << text.toStdString();
}

namespace {

struct CtlResult {
    int exitCode = -1;
    QString out, err;
};

CtlResult kelsomctl(const QString& root, const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(KELSOMCTL_PATH), QStringList{"--program-dir", root} + arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(180000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Every file of a directory tree with a digest of its content.
QMap<QString, QByteArray> filesOf(const QString& directory) {
    QMap<QString, QByteArray> files;
    const QDir dir(directory);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = directory + '/' + name;
        if (QFileInfo(path).isDir()) {
            const auto inner = filesOf(path);
            for (auto it = inner.begin(); it != inner.end(); ++it) files.insert(name + '/' + it.key(), it.value());
            continue;
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

// A table as the engine shows it: its fields with their types, then every record's values in order.
QList<QVariantList> readTable(tables::Session& session, const QString& name) {
    tables::Table table("QUILLDB", name, QString(), session);
    table.Open();
    QList<QVariantList> rows;
    QVariantList header;
    for (int i = 0; i < table.FieldCount(); ++i)
        header << table.Fields(i).FieldName() << int(table.Fields(i).DataType()) << table.Fields(i).Size();
    header << table.KeyFieldNames();
    rows << header;
    for (table.First(); !table.Eof(); table.Next()) {
        QVariantList values;
        for (int i = 0; i < table.FieldCount(); ++i) values << table.Fields(i).AsVariant();
        rows << values;
    }
    return rows;
}

QStringList tableFiles(const QString& dataDir) {
    return QDir(dataDir).entryList({"*.db", "*.DB"}, QDir::Files, QDir::Name);
}

// Table files of their own beside the sample office's, made as another program might have made them:
// every field type, text the engine keeps as it is, and tables with nothing in them.
struct ExtraTable {
    const char* file;
    const char* create;
    QList<QVariantList> rows;
};

QList<ExtraTable> extraTables() {
    const QString longMemo = QString("line one\nline \"two\"\t\\ end  ").repeated(4000);
    return {
        {"EMPTY.DB",
         "CREATE TABLE empty (k VARCHAR(8) PRIMARY KEY, l LOGICAL, s SHORTINT, i INTEGER, n DOUBLE, m MONEY, d DATE, "
         "t TIME, ts TIMESTAMP, memo TEXT) WITHOUT ROWID",
         {}},
        {"NOKEY.DB", "CREATE TABLE nokey (a VARCHAR(10), memo TEXT)", {}},
        // Keys that differ only in case or by a trailing blank; quotes, backslashes, tabs and line
        // breaks; text beyond Latin-1; trailing blanks kept.
        {"ODDTEXT.DB",
         "CREATE TABLE oddtext (k VARCHAR(10) PRIMARY KEY, a VARCHAR(40), memo TEXT) WITHOUT ROWID",
         {{"ab", "it's \"quoted\"", "back\\slash\\N \\t"},
          {"AB", "tab\there", "CR\r\nLF\n"},
          {"ab ", "trailing   ", "   leading and trailing   "},
          {QString::fromUtf8("Zürich"), QString::fromUtf8("Ærø – ½ € 漢字 🙂"), longMemo},
          {"null", QVariant(), QVariant()},
          {"empty", "", ""}}},
        // Dates before and after the epoch, times at both ends of the day, date-times with milliseconds
        // on either side of the epoch, logicals with no value, integer ends, numbers and money.
        {"VALUES.DB",
         "CREATE TABLE \"values\" (k INTEGER PRIMARY KEY, l LOGICAL, s SHORTINT, i INTEGER, n DOUBLE, m MONEY, "
         "d DATE, t TIME, ts TIMESTAMP)",
         {{1, 1, -32768, 2147483647, 0.1, 12.3456, 0, 0, 45000.0 + 123.0 / 86400000.0},
          {2, 0, 32767, -2147483647, -1e300, -5, -36522, 86399999, -1.5},
          {3, QVariant(), QVariant(), QVariant(), 1.0 / 3.0, 0.0001, 45351, 43200000, 60000.75},
          {4, 1, 0, 0, 123456789.125, 999999.99, 2958465, 1, 2.0 + 999.0 / 86400000.0}}},
    };
}

// A new table file of the installation, protected as its others are.
std::unique_ptr<tables::SqlFile> newTableFile(const TestInstallation& inst, const QString& fileName) {
    return std::make_unique<tables::SqlFile>(inst.tablePath(fileName), quillsim::TablePassword(inst.root, "CONTACT.DB"),
                                             tables::SqlFile::Mode::Create);
}

void writeExtraTables(const TestInstallation& inst) {
    for (const ExtraTable& table : extraTables()) {
        auto made = newTableFile(inst, table.file);
        tables::SqlFile& file = *made;
        file.Exec(table.create);
        if (table.rows.isEmpty())
            continue;
        QStringList marks;
        for (int i = 0; i < table.rows.first().size(); ++i) marks << "?";
        const QString name = QString(table.file).section('.', 0, 0).toLower();
        tables::SqlFile::Statement insert(file, QString("INSERT INTO \"%1\" VALUES (%2)").arg(name, marks.join(",")));
        for (const QVariantList& row : table.rows) {
            for (int i = 0; i < row.size(); ++i) insert.Bind(i + 1, row[i]);
            insert.Step();
            insert.Reset();
        }
    }
}

// Journal entries with odd text, as the change journal writes them (no key: in the order they came).
void writeJournal(tables::Session& session) {
    tables::Table journal("QUILLDB", "merge.db", QString(), session);
    journal.Open();
    const QStringList texts{"first", "O'Brien \"Jr.\"", "tab\tand\\backslash", QString::fromUtf8("Müller  "), "last"};
    for (int i = 0; i < texts.size(); ++i) {
        journal.Append();
        journal.FieldByName("recno").SetAsString(QString("REC%1").arg(i));
        journal.FieldByName("dateGMT").SetAsDateTime(45000 + i);
        journal.FieldByName("time").SetAsDateTime(0.25 + i / 100.0);
        journal.FieldByName("who").SetAsString("JS");
        journal.FieldByName("action").SetAsInteger(6);
        journal.FieldByName("to").SetAsString(texts[i]);
        journal.FieldByName("memo").SetAsString(texts[i] + "\nsecond line");
        journal.Post();
    }
}

quillsim::CreateOptions officeOptions(int contacts) {
    quillsim::CreateOptions options;
    options.users = 5;
    options.databases = 3;
    options.contacts = contacts;
    options.events = 200;
    options.journal = true;
    options.seed = 11;
    options.now = QDateTime(QDate(2024, 5, 14), QTime(15, 30));
    return options;
}

// The section that the move printed, as the tables.ini of a program directory of its own.
QString programDirWith(const QTemporaryDir& dir, const QString& output) {
    const QString section = output.mid(output.indexOf("[QUILLDB]"));
    const QString root = dir.path() + "/moved";
    QDir().mkpath(root);
    QFile ini(root + "/tables.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(section.toUtf8());
    return root;
}

}  // namespace

TEST(MoveToPostgres, EveryTableArrivesAsTheEngineReadsItAndTheSharedDirectoryStaysAsItWas) {
    TestSchema schema;
    ASSERT_TRUE(schema.ready()) << schema.error();
    // The move makes the schema itself.
    ASSERT_TRUE(schema.exec(QString("DROP SCHEMA %1").arg(schema.name())));
    TestInstallation inst(officeOptions(3000));
    writeExtraTables(inst);
    writeJournal(inst.session);
    const auto before = filesOf(inst.dataDir);
    const QStringList move{"move-to-postgres", "--conninfo", schema.connInfo(), "--schema", schema.name()};

    // The preview writes nothing, and gives the checksums that the move then checks against.
    const CtlResult preview = kelsomctl(inst.root, move + QStringList{"--dry-run", "--format", "tsv"});
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_EQ(schema.column(QString("SELECT count(*) FROM pg_namespace WHERE nspname = '%1'").arg(schema.name())),
              QStringList{"0"});

    const CtlResult moved = kelsomctl(inst.root, move + QStringList{"--format", "tsv"});
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(moved.out, preview.out);
    EXPECT_TRUE(moved.out.contains(QString("CONTACT.DB\t%1.contact\t3000\t").arg(schema.name()))) << moved.out;
    EXPECT_TRUE(moved.out.contains(QString("merge.db\t%1.merge\t5\t").arg(schema.name()))) << moved.out;
    EXPECT_EQ(filesOf(inst.dataDir), before);

    // The text output ends with the section of tables.ini; with it the engine reads every table as it
    // reads the file: the same fields, types, widths and key, the same values in the same order.
    QTemporaryDir dir;
    ASSERT_TRUE(schema.exec(QString("DROP SCHEMA %1 CASCADE").arg(schema.name())));
    const CtlResult text = kelsomctl(inst.root, move);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(text.out.contains(
        QString("[QUILLDB]\nDRIVER=POSTGRES\nCONNINFO=%1\nSCHEMA=%2\n").arg(schema.connInfo(), schema.name())))
        << text.out;
    EXPECT_FALSE(text.out.contains("PATH="));
    const QString root = programDirWith(dir, text.out);
    tables::Session server;
    server.SetConfigFile(root + "/tables.ini");
    const QStringList files = tableFiles(inst.dataDir);
    EXPECT_EQ(files.size(), quillsim::TableDefs().size() + extraTables().size()) << files.join(", ");
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(readTable(server, file), readTable(inst.session, file));
    }

    // kelsomctl works on the moved installation as it did on the shared directory.
    const CtlResult onServer = kelsomctl(root, {"users", "list", "--format", "tsv"});
    ASSERT_EQ(onServer.exitCode, 0) << onServer.err;
    EXPECT_EQ(onServer.out, kelsomctl(inst.root, {"users", "list", "--format", "tsv"}).out);
    // ... and there is nothing more to move from it.
    const CtlResult again = kelsomctl(root, move);
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_TRUE(again.err.contains("on a database server already")) << again.err;
    EXPECT_EQ(filesOf(inst.dataDir), before);
}

TEST(MoveToPostgres, IsRefusedAndLeavesNothingBehindWhenItCannotMoveEverything) {
    TestSchema schema;
    ASSERT_TRUE(schema.ready()) << schema.error();
    TestInstallation inst(officeOptions(20));
    const QStringList move{"move-to-postgres", "--conninfo", schema.connInfo(), "--schema", schema.name()};
    const QString tablesThere =
        QString(
            "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '%1' "
            "AND c.relkind = 'r'")
            .arg(schema.name());

    {
        SCOPED_TRACE("another process has a table open");
        const auto before = filesOf(inst.dataDir);
        HoldProcess holder(inst.root, "USERSON.DB", /*exclusive=*/false);
        ASSERT_TRUE(holder.holding()) << holder.errorText();
        const CtlResult run = kelsomctl(inst.root, move);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_TRUE(run.err.contains("USERSON.DB")) << run.err;
        EXPECT_TRUE(run.err.contains("quillsim")) << run.err;  // who holds it
        EXPECT_TRUE(run.out.isEmpty()) << run.out;
        EXPECT_EQ(schema.column(tablesThere), QStringList{"0"});
        EXPECT_EQ(filesOf(inst.dataDir), before);
    }
    {
        SCOPED_TRACE("a password on the command line");
        const CtlResult run = kelsomctl(inst.root, {"move-to-postgres", "--conninfo",
                                                    schema.connInfo() + " password=Hidden42", "--schema", "other"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("password")) << run.err;
        EXPECT_FALSE(run.err.contains("Hidden42") || run.out.contains("Hidden42"));
    }

    // A value that the server's table cannot keep as the file holds it, in a table that is copied after
    // most others: a text too long for its width, one longer only by blanks (which the server would cut
    // off without a word, and the checksum finds), money with more than four decimals (rounded there).
    struct Case {
        const char* field;
        QVariant value;
        const char* told;
    };
    const Case cases[] = {{"who", "ABCD", "value too long"},
                          {"who", "AB  ", "is not the same on the database server"},
                          {"amount", 1.23456, "is not the same on the database server"}};
    newTableFile(inst, "WIDTHS.DB")->Exec("CREATE TABLE widths (k INTEGER PRIMARY KEY, who VARCHAR(3), amount MONEY)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        {
            tables::SqlFile file(inst.tablePath("WIDTHS.DB"), quillsim::TablePassword(inst.root, "CONTACT.DB"));
            file.Exec("DELETE FROM widths");
            tables::SqlFile::Statement store(file,
                                             QString("INSERT INTO widths (k, \"%1\") VALUES (1, ?)").arg(c.field));
            store.Bind(1, c.value);
            store.Step();
        }
        const auto before = filesOf(inst.dataDir);
        const CtlResult run = kelsomctl(inst.root, move);
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_TRUE(run.err.contains("WIDTHS.DB")) << run.err;
        EXPECT_TRUE(run.err.contains(c.told)) << run.err;
        EXPECT_EQ(schema.column(tablesThere), QStringList{"0"});
        EXPECT_EQ(filesOf(inst.dataDir), before);
    }

    {
        SCOPED_TRACE("the schema holds tables");
        ASSERT_TRUE(schema.exec(QString("CREATE TABLE %1.mine (a integer); "
                                        "INSERT INTO %1.mine VALUES (7)")
                                    .arg(schema.name())));
        QFile::remove(inst.dataDir + "/WIDTHS.DB");
        const CtlResult run = kelsomctl(inst.root, move);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(run.err.contains("already holds tables (mine)")) << run.err;
        EXPECT_EQ(schema.column(tablesThere), QStringList{"1"});
        EXPECT_EQ(schema.column(QString("SELECT a FROM %1.mine").arg(schema.name())), QStringList{"7"});
    }
}

TEST(MoveToPostgres, OfTwoMovesIntoOneSchemaAtOnceOneIsStoredWholeAndTheOtherRefused) {
    TestSchema schema;
    ASSERT_TRUE(schema.ready()) << schema.error();
    TestInstallation first(officeOptions(400)), second(officeOptions(20));
    QList<QProcess*> runs;
    for (const TestInstallation* inst : {&first, &second}) {
        auto* process = new QProcess;
        process->start(KELSOMCTL_PATH, {"--program-dir", inst->root, "move-to-postgres", "--conninfo",
                                        schema.connInfo(), "--schema", schema.name()});
        runs << process;
    }
    QList<int> codes;
    QString messages;
    for (QProcess* process : runs) {
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(120000));
        codes << process->exitCode();
        messages += QString::fromUtf8(process->readAllStandardError());
        delete process;
    }
    std::sort(codes.begin(), codes.end());
    ASSERT_EQ(codes.first(), 0) << messages;
    EXPECT_TRUE(codes.last() == 1 || codes.last() == 3) << messages;
    // The schema holds the tables of one installation, whole: its contacts are all of one of them.
    const QStringList contacts = schema.column(QString("SELECT count(*) FROM %1.contact").arg(schema.name()));
    EXPECT_TRUE(contacts == QStringList{"400"} || contacts == QStringList{"20"}) << contacts.join(", ");
}
