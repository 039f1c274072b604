// What `quillsim create` makes, read back below the engine: layout, passwords, table definitions,
// the permission runs, record counts and the sample office's consistency.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "Installation.h"
#include "Schema.h"
#include "TableFiles.h"
#include "tables/EngineError.h"
#include "tables/IniFile.h"

using namespace quillsim;

namespace {

// Small counts with a fixed moment, so any dates derived from now are the same on every run. The
// seed is left at its default, which the same-seed test changes to get different data.
CreateOptions tiny() {
    CreateOptions options;
    options.users = 3;
    options.databases = 2;
    options.contacts = 10;
    options.events = 20;
    options.usersOn = 1;
    options.now = QDateTime(QDate(2024, 5, 14), QTime(15, 30));
    return options;
}

// Owns a temporary directory, makes an installation in it and reads its passwords. The directory
// and everything in it go away with the object.
struct Made {
    explicit Made(const CreateOptions& options = tiny()) {
        paths = CreateInstallation(dir.path(), options);
        passwords = tables::ReadPasswordSettings(paths.passwordFile);
    }
    // Tables marked Primary open with the primary password, and every other protection opens with
    // the secondary one.
    QString passwordOf(const TableDef& def) const {
        return def.protection == Protection::Primary ? passwords.primary : passwords.secondary;
    }
    // Reading many files: the key is derived once per password and salt, not at every open.
    QString keyOf(const TableDef& def) const {
        QFile file(paths.tablePath(def.fileName));
        if (!file.open(QIODevice::ReadOnly))
            return passwordOf(def);
        const QByteArray salt = file.read(16);
        // Looking up through a reference inserts an empty string on the first use, and an empty
        // entry means the key has not been derived yet.
        QString& key = keys[passwordOf(def) + salt.toHex()];
        if (key.isEmpty())
            key = QStringLiteral("x'%1%2'").arg(tables::DeriveTableKey(passwordOf(def), salt).toHex(), salt.toHex());
        return key;
    }
    // Dereferences the lookup without checking it, so fileName must name a known table; the rows
    // come back with their fields in definition order.
    QList<QVariantList> rows(const QString& fileName) const {
        const TableDef& def = *FindTableDef(fileName);
        tables::SqlFile file(paths.tablePath(def.fileName), keyOf(def));
        return rowsOf(file, def.sqlName);
    }
    // The values of one field in every record, as stored.
    QVariantList column(const QString& fileName, const QString& field) const {
        const int index = FindTableDef(fileName)->indexOf(field);
        QVariantList values;
        for (const QVariantList& row : rows(fileName)) values << row[index];
        return values;
    }
    QTemporaryDir dir;
    InstallationPaths paths;
    tables::PasswordSettings passwords;
    mutable QHash<QString, QString> keys;
};

QStringList namesOf(const QList<Column>& columns) {
    QStringList names;
    for (const Column& column : columns) names << column.name;
    return names;
}

// A key must be exactly 24 capital letters from A to Y, with Z never allowed. The pattern is
// static, so it is compiled only once.
bool isTwinfoldKey(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Y]{24}$"));
    return pattern.match(key).hasMatch();
}

}  // namespace

// The journal is requested, so merge.db is among the expected files. Every table definition then
// needs a file, plus DATADIR.ID.
TEST(CreateInstallation, WritesTheInstallationLayout) {
    CreateOptions options = tiny();
    options.journal = true;
    Made made(options);
    const InstallationPaths& p = made.paths;

    EXPECT_TRUE(QDir::isAbsolutePath(p.root));
    // The config file points at the data directory and the net-dir file points at a directory that
    // exists.
    EXPECT_EQ(tables::IniFile::load(p.configFile).value("QUILLDB", "PATH"), p.dataDir);
    EXPECT_EQ(tables::IniFile::load(p.netDirIni).value("Options", "NetDir"), p.netDir);
    EXPECT_TRUE(QFileInfo(p.netDir).isDir());
    ASSERT_TRUE(made.passwords.ok()) << made.passwords.error.toStdString();  // also proves mode 0600
    // The primary password is 7 lower-case letters and the secondary one is 6, which also tells
    // the two apart.
    EXPECT_TRUE(QRegularExpression("^[a-z]{7}$").match(made.passwords.primary).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[a-z]{6}$").match(made.passwords.secondary).hasMatch());

    QStringList expected;
    for (const TableDef& def : TableDefs()) expected << def.fileName;
    expected << "DATADIR.ID";  // the installation's identity, for lock-file names
    // entryList order is not relied on, because both lists are sorted before they are compared.
    QStringList files = QDir(p.dataDir).entryList(QDir::Files);
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
}

// With N definitions and no journal there are N - 1 table files, and DATADIR.ID brings the count
// back to N.
TEST(CreateInstallation, MakesTheJournalOnlyWhenAsked) {
    Made made;
    EXPECT_FALSE(QFile::exists(made.paths.tablePath("merge.db")));
    EXPECT_EQ(QDir(made.paths.dataDir).entryList(QDir::Files).size(), TableDefs().size());  // with DATADIR.ID
}

TEST(CreateInstallation, PasswordsAreFreshForEachInstallation) {
    // Two installations made one after the other must not share either password.
    Made first, second;
    EXPECT_NE(first.passwords.primary, second.passwords.primary);
    EXPECT_NE(first.passwords.secondary, second.passwords.secondary);
}

// For each table, opening with the other password or an empty one must throw, and the right one
// must open. The columns must match the definition in name, type and order, the key is rebuilt
// from the key positions, and only keyed tables are stored WITHOUT ROWID.
TEST(CreateInstallation, EveryTableHasItsFieldsKeyAndPassword) {
    CreateOptions options = tiny();
    options.journal = true;
    Made made(options);
    QSet<Protection> protections;
    for (const TableDef& def : TableDefs()) {
        SCOPED_TRACE(def.fileName.toStdString());
        protections.insert(def.protection);
        const QString path = made.paths.tablePath(def.fileName);
        const QString other = def.protection == Protection::Primary ? made.passwords.secondary : made.passwords.primary;
        // The file is built as a temporary inside the macro, so a failed open throws before any
        // handle exists.
        EXPECT_THROW(tables::SqlFile(path, other), tables::EngineError);
        EXPECT_THROW(tables::SqlFile(path, QString()), tables::EngineError);

        tables::SqlFile file(path, made.passwordOf(def));
        const QList<Column> columns = columnsOf(file, def.sqlName);
        ASSERT_EQ(columns.size(), def.fields.size());
        QStringList key;
        // Key positions count from 1, so position p fills slot p - 1. For PERM.DB, DB at 1 and Who
        // at 2 give {"DB", "Who"}, and a position beyond the key's size fails the assertion
        // instead of writing out of range.
        key.resize(def.key.size());
        for (int i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].name, def.fields[i].name);
            EXPECT_EQ(columns[i].type, def.fields[i].type);
            EXPECT_TRUE(QRegularExpression("^(VARCHAR\\(\\d+\\)|LOGICAL|SHORTINT|INTEGER|DOUBLE|MONEY|DATE|TIME|"
                                           "TIMESTAMP|TEXT)$")
                            .match(columns[i].type)
                            .hasMatch())
                << columns[i].type.toStdString();
            if (columns[i].keyPosition > 0) {
                ASSERT_LE(columns[i].keyPosition, key.size());
                key[columns[i].keyPosition - 1] = columns[i].name;
            }
        }
        EXPECT_EQ(key, def.key);
        EXPECT_EQ(schemaSql(file).contains("WITHOUT ROWID"), !def.key.isEmpty());
    }
    EXPECT_EQ(protections.size(), 2);  // both passwords are in use
}

// Lists the primary keys the tests check for each table; an empty list means the table has no key.
TEST(CreateInstallation, KeysAreThoseTheProgramRelies) {
    struct Case {
        const char* table;
        QStringList key;
    };
    const Case cases[] = {
        {"USERPREF.DB", {"Who"}},
        {"PERM.DB", {"DB", "Who"}},
        {"USERDB.DB", {"DB", "Who"}},
        {"DATABASE.DB", {"DB"}},
        {"CONTACT.DB", {"recno"}},
        {"EVENT.DB", {"erecno"}},
        {"HOLIDAY.DB", {"twinfoldno"}},
        {"STEPS.DB", {"twinfoldno"}},
        {"ACTIONS.DB", {"twinfoldno"}},
        {"USERSON.DB", {}},
        {"SETTINGS.DB", {}},
        {"INOUT.DB", {}},
        {"MARKS.DB", {}},
        {"merge.db", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_NE(FindTableDef(c.table), nullptr);
        EXPECT_EQ(FindTableDef(c.table)->key, c.key);
    }
    // The lookup ignores case and accepts a name without its extension, and an unknown name gives
    // nullptr.
    EXPECT_EQ(FindTableDef("perm"), FindTableDef("Perm.DB"));
    EXPECT_EQ(FindTableDef("notes.db"), nullptr);
}

// In PERM.DB the action run is exactly the columns that begin with "Act" in that case. In
// USERPREF.DB it is the columns beginning with "sys" in any case. Every column inside a run must
// be LOGICAL.
TEST(CreateInstallation, ActionAndSystemRunsAreCompleteAndFoundByPrefix) {
    Made made;
    struct Case {
        const char* table;
        const char* first;
        const char* last;
        int length;
        Qt::CaseSensitivity prefixCase;
        const char* prefix;
    };
    const Case cases[] = {{"PERM.DB", "actBrowse", "actSetupScreen", 27, Qt::CaseSensitive, "Act"},
                          {"USERPREF.DB", "sysBroadcast", "sysSetupWP", 49, Qt::CaseInsensitive, "sys"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const TableDef& def = *FindTableDef(c.table);
        tables::SqlFile file(made.paths.tablePath(def.fileName), made.keyOf(def));
        const QList<Column> columns = columnsOf(file, def.sqlName);
        const QStringList names = namesOf(columns);
        // The ends are found by a case-blind lookup, the run by the prefix.
        const int first = names.indexOf(QRegularExpression(QStringLiteral("(?i)^%1$").arg(c.first)));
        const int last = names.indexOf(QRegularExpression(QStringLiteral("(?i)^%1$").arg(c.last)));
        ASSERT_GE(first, 0);
        // The count is inclusive at both ends: an index pair of 10 and 36 gives 27.
        EXPECT_EQ(last - first + 1, c.length);
        for (int i = 0; i < names.size(); ++i) {
            const bool inRun = i >= first && i <= last;
            EXPECT_EQ(names[i].startsWith(c.prefix, c.prefixCase), inRun) << names[i].toStdString();
            if (inRun) {
                EXPECT_EQ(columns[i].type, "LOGICAL") << names[i].toStdString();
            }
        }
    }
    EXPECT_EQ(ActionFieldNames().size(), 27);
    EXPECT_EQ(SystemFieldNames().size(), 49);
    // Building a set from each name list checks that the list has no duplicates.
    EXPECT_EQ(QSet<QString>(ActionFieldNames().begin(), ActionFieldNames().end()).size(), 27);
    EXPECT_EQ(QSet<QString>(SystemFieldNames().begin(), SystemFieldNames().end()).size(), 49);
}

// Each case pairs field names with the start of their declared type. The match uses startsWith, so
// VARCHAR(n) of any width passes.
TEST(CreateInstallation, TablesHoldEveryFieldTheProgramNames) {
    // Field name and declared type (VARCHAR without its width) as the program uses them.
    struct Case {
        const char* table;
        QStringList fields;
        const char* type;
    };
    QStringList permRights;
    // Builds 8 kinds times 4 rights, giving 32 names with the kind first: "Cvisible", "Cadd" and
    // so on through "Sdelete".
    for (const char* kind : {"C", "N", "P", "L", "M", "T", "Q", "S"})
        for (const char* right : {"visible", "add", "change", "delete"}) permRights << QString(kind) + right;
    const Case cases[] = {
        {"USERPREF.DB", {"Who", "FullName", "password", "LogInMachineName"}, "VARCHAR"},
        {"USERPREF.DB",
         {"SuperUser", "showhint", "Qanimation", "ViewStatus", "ViewButtons", "AutoFollowCall", "AutoFollowLtr",
          "AutoFollowEmail", "AutoFollowEnv", "AutoFollowLabel"},
         "LOGICAL"},
        {"USERPREF.DB", {"ReturnAddress"}, "TEXT"},
        {"USERPREF.DB",
         {"comport",      "dialmethod",      "dialspeed",      "Intndefault", "LDdefault",    "LocalDefault",
          "WordProc",     "EnvelopeSize",    "EnvelopeOrient", "EnvFontSize", "EnvFontColor", "EnvFontStyle",
          "RepFontSize",  "RepFontStyle",    "RepFontColor",   "AlarmCall",   "AlarmMeeting", "AlarmTodo",
          "DurationCall", "DurationMeeting", "DurationTodo"},
         "INTEGER"},
        {"USERPREF.DB",
         {"Carrier1Name",
          "Carrier1Prefix",
          "Carrier1Suffix",
          "Carrier2Name",
          "Carrier2Prefix",
          "Carrier2Suffix",
          "Carrier3Name",
          "Carrier3Prefix",
          "Carrier3Suffix",
          "Carrier4Name",
          "Carrier4Prefix",
          "Carrier4Suffix",
          "Carrier5Name",
          "Carrier5Prefix",
          "Carrier5Suffix",
          "DefCompany",
          "DefAddress1",
          "DefAddress2",
          "DefCity",
          "DefState",
          "DefZip",
          "DefCountry",
          "DefTitle",
          "WPPath",
          "EnvFontName",
          "RepFontName",
          "AlarmWav",
          "WinFaxPath",
          "WinFaxPrinter",
          "WinFaxAttach",
          "WinFaxCover",
          "WinFaxKey",
          "WinFaxBilling",
          "WinFaxCoverMemo",
          "WinFaxResolution",
          "CoStarProgram",
          "CoStarPathname",
          "CoStarLabelFile",
          "CoStarTemplateName",
          "EmailPopServer",
          "EmailPopMailbox",
          "EmailPopDialup",
          "EmailPopLogfile",
          "EmailPopAttachments",
          "EmailSMTP",
          "EmailName",
          "EmailEncoding",
          "EmailCharSet"},
         "VARCHAR"},
        {"USERPREF.DB",
         {"AutoNameCap",    "AutoCompanyCap",  "AutoAddressCap", "AutoCityCap",       "AutoStateCap", "AutoCountryCap",
          "AutoTitleCap",   "AutoZipCap",      "PromptForCopy",  "UseAddDefaults",    "UseEnter",     "AlarmEnabled",
          "AlarmRepeat",    "WinFaxUseAttach", "WinFaxUseCover", "WinFaxShowPreview", "CoStarHide",   "CoStarHistory",
          "EmailPopDelete", "EmailPopDetails", "EmailMAPI",      "DupCheck",          "DupCompany",   "DupAddress",
          "DupIgnoreNum",   "DupIgnorePunct",  "DupWhileEditing"},
         "LOGICAL"},
        {"USERPREF.DB", {"WinFaxDateDefault", "WinFaxTimeDefault"}, "TIMESTAMP"},
        {"PERM.DB", {"DB", "Who", "twinfoldno"}, "VARCHAR"},
        {"PERM.DB", QStringList{"Access"} + permRights, "LOGICAL"},
        {"PERM.DB",
         {"CatTab", "PhoneTab", "EmailTab", "DescTab", "AddrTab", "Tab1", "Tab2", "Tab3", "SummTab", "EventTab",
          "PlanTab", "DatesTab", "CountTab"},
         "LOGICAL"},
        {"USERDB.DB", {"DB", "Who", "twinfoldno", "FontDataName", "FontLabelName", "FontGridName"}, "VARCHAR"},
        {"USERDB.DB",
         {"ntimes", "FontDataSize", "FontLabelSize", "FontGridSize", "FontDataColor", "FontLabelColor", "FontGridColor",
          "FontDataStyle", "FontLabelStyle", "FontGridStyle"},
         "INTEGER"},
        {"USERDB.DB", {"datelastlogin"}, "DATE"},
        {"USERDB.DB", {"timelastlogin"}, "TIME"},
        {"DATABASE.DB", {"DB", "Description"}, "VARCHAR"},
        {"USERSON.DB", {"Who"}, "VARCHAR"},
        {"SETTINGS.DB", {"ForceOff", "ForcePlay", "ForceRepeat"}, "LOGICAL"},
        {"SETTINGS.DB", {"forceWho", "forceReason", "ForceWav"}, "VARCHAR"},
        {"SETTINGS.DB", {"forceDate"}, "DATE"},
        {"SETTINGS.DB", {"forceTime"}, "TIME"},
        {"SETTINGS.DB", {"forceWarn"}, "INTEGER"},
        {"CONTACT.DB", {"recno", "DB", "who"}, "VARCHAR"},
        {"EVENT.DB", {"erecno", "DB", "who"}, "VARCHAR"},
        {"EVENT.DB", {"completed"}, "LOGICAL"},
        {"HOLIDAY.DB", {"twinfoldno", "who"}, "VARCHAR"},
        {"STEPS.DB", {"twinfoldno", "who"}, "VARCHAR"},
        {"ACTIONS.DB", {"twinfoldno", "who"}, "VARCHAR"},
        {"INOUT.DB", {"Who"}, "VARCHAR"},
        {"MARKS.DB", {"Who"}, "VARCHAR"},
    };
    for (const Case& c : cases) {
        const TableDef& def = *FindTableDef(c.table);
        for (const QString& name : c.fields) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.table, name).toStdString());
            const int index = def.indexOf(name);
            ASSERT_GE(index, 0);
            EXPECT_TRUE(def.fields[index].type.startsWith(c.type)) << def.fields[index].type.toStdString();
        }
    }
    // The data rights take 32 consecutive PERM.DB fields starting at index 4, in the same order as
    // the generated list.
    EXPECT_EQ(FindTableDef("PERM.DB")->fieldNames().mid(4, 32), DataRightFieldNames());
    // The journal's field list must match exactly, in order.
    EXPECT_EQ(JournalTableDef().fieldNames(),
              QStringList({"recno", "dateGMT", "time", "who", "database", "action", "fieldname", "to", "memo", "DB"}));
}

// Pair counts are users times databases. With sweepWork one pair is dropped and one orphan added,
// so 3 x 2 keeps 6, and without it 8 x 3 gives 24. An office with no users gets no orphan, and 5
// events with no contacts give no events at all.
TEST(CreateInstallation, RecordCountsFollowTheOptions) {
    struct Case {
        int users, databases, contacts, events, usersOn;
        bool sweepWork;
        int perm, userDb, usersOnRecords;
    };
    const Case cases[] = {
        {3, 2, 10, 20, 1, true, 6, 6, 1},     // one pair missing in each, one orphan in each
        {8, 3, 50, 80, 2, false, 24, 24, 2},  // complete
        {1, 1, 0, 0, 1, true, 2, 2, 0},       // only ADM (never logged in here) and the orphan
        {0, 0, 0, 5, 0, true, 0, 0, 0},       // an empty office
        {2, 4, 3, 0, 5, true, 8, 8, 1},       // more logged in than there are users
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.users << " users, " << c.databases << " databases");
        CreateOptions options = tiny();
        options.users = c.users;
        options.databases = c.databases;
        options.contacts = c.contacts;
        options.events = c.events;
        options.usersOn = c.usersOn;
        options.sweepWork = c.sweepWork;
        Made made(options);
        EXPECT_EQ(made.rows("USERPREF.DB").size(), c.users);
        EXPECT_EQ(made.rows("DATABASE.DB").size(), c.databases);
        EXPECT_EQ(made.rows("CONTACT.DB").size(), c.contacts);
        EXPECT_EQ(made.rows("EVENT.DB").size(), c.events);
        EXPECT_EQ(made.rows("PERM.DB").size(), c.perm);
        EXPECT_EQ(made.rows("USERDB.DB").size(), c.userDb);
        EXPECT_EQ(made.rows("USERSON.DB").size(), c.usersOnRecords);
        // SETTINGS.DB holds one record in every case, even in the empty office.
        EXPECT_EQ(made.rows("SETTINGS.DB").size(), 1);
    }
}

// Each table has one DB/Who pair the other lacks, MKT on a different database in each, and both
// keep the RB orphan. These are the records the close-time sweep is left to reconcile.
TEST(CreateInstallation, LeavesWorkForTheCloseTimeSweep) {
    Made made;
    auto pairs = [&](const char* table) {
        QSet<QString> result;
        const TableDef& def = *FindTableDef(table);
        for (const QVariantList& row : made.rows(table))
            result << row[def.indexOf("DB")].toString() + "/" + row[def.indexOf("Who")].toString();
        return result;
    };
    // Pairs are written "DB/Who", for example "SALES/MKT".
    EXPECT_EQ(pairs("PERM.DB"), QSet<QString>({"MAIN/ADM", "MAIN/JS", "MAIN/MKT", "MAIN/RB", "SALES/ADM", "SALES/JS"}));
    EXPECT_EQ(pairs("USERDB.DB"),
              QSet<QString>({"MAIN/ADM", "MAIN/JS", "MAIN/RB", "SALES/ADM", "SALES/JS", "SALES/MKT"}));
}

TEST(CreateInstallation, SampleOfficeIsConsistent) {
    CreateOptions options = tiny();
    options.users = 6;
    options.databases = 3;
    options.contacts = 300;
    options.events = 600;
    options.usersOn = 2;
    Made made(options);

    const QVariantList users = made.column("USERPREF.DB", "Who");
    EXPECT_EQ(users, QVariantList({"ADM", "ANN", "JS", "KL", "MKT", "RT"}));  // key order
    // An empty QString stands for rows whose who holds no value, since an invalid QVariant
    // converts to an empty string.
    QSet<QString> owners{QString(), QString(kFormerUser)};
    for (const QVariant& who : users) owners << who.toString();

    // Record keys: 24 letters A to Y, unique.
    for (const char* table : {"PERM.DB", "USERDB.DB", "HOLIDAY.DB", "STEPS.DB", "ACTIONS.DB", "CONTACT.DB"}) {
        // CONTACT.DB keeps its key in recno, and the other tables keep theirs in twinfoldno.
        const QString field = QString(table) == "CONTACT.DB" ? "recno" : "twinfoldno";
        const QVariantList keys = made.column(table, field);
        QSet<QString> unique;
        for (const QVariant& key : keys) {
            EXPECT_TRUE(isTwinfoldKey(key.toString())) << table << " " << key.toString().toStdString();
            unique << key.toString();
        }
        EXPECT_EQ(unique.size(), keys.size()) << table;
    }

    // Owners of contact data are users, the former user or nobody; events point at contacts.
    for (const char* table : {"CONTACT.DB", "EVENT.DB", "HOLIDAY.DB", "STEPS.DB", "ACTIONS.DB"})
        for (const QVariant& who : made.column(table, "who"))
            EXPECT_TRUE(owners.contains(who.toString())) << table << " " << who.toString().toStdString();
    QSet<QString> contacts;
    for (const QVariant& recno : made.column("CONTACT.DB", "recno")) contacts << recno.toString();
    QSet<QString> eventDone;
    // Every event's recno must name an existing contact.
    for (const QVariant& recno : made.column("EVENT.DB", "recno")) EXPECT_TRUE(contacts.contains(recno.toString()));
    for (const QVariant& completed : made.column("EVENT.DB", "completed"))
        eventDone << (completed.isValid() ? completed.toString() : QString("null"));
    EXPECT_EQ(eventDone, QSet<QString>({"0", "1", "null"}));

    // ADM is the supervisor with every system right; the logged-in users are real users.
    const QVariantList adm = made.rows("USERPREF.DB").first();
    const TableDef& userPref = *FindTableDef("USERPREF.DB");
    EXPECT_EQ(adm[userPref.indexOf("SuperUser")], 1);
    for (const QString& field : SystemFieldNames()) EXPECT_EQ(adm[userPref.indexOf(field)], 1) << field.toStdString();
    EXPECT_EQ(made.column("USERSON.DB", "Who"), QVariantList({"JS", "MKT"}));

    // Empty text is stored as "holds no value", never as "".
    for (const TableDef& def : TableDefs()) {
        // The journal file is left out of the empty-text check.
        if (def.fileName == "merge.db")
            continue;
        for (const QVariantList& row : made.rows(def.fileName))
            for (const QVariant& value : row)
                EXPECT_FALSE(value.typeId() == QMetaType::QString && value.toString().isEmpty())
                    << def.fileName.toStdString();
    }
}

// The same options must give identical rows in every table, journal included. Seed 2 changes the
// contacts but keeps the user count.
TEST(CreateInstallation, SameSeedMakesTheSameTables) {
    CreateOptions options = tiny();
    options.contacts = 40;
    options.events = 60;
    options.journal = true;
    Made first(options), second(options);
    options.seed = 2;
    Made other(options);
    for (const TableDef& def : TableDefs()) {
        SCOPED_TRACE(def.fileName.toStdString());
        EXPECT_EQ(first.rows(def.fileName), second.rows(def.fileName));
    }
    EXPECT_NE(first.rows("CONTACT.DB"), other.rows("CONTACT.DB"));
    EXPECT_EQ(first.rows("USERPREF.DB").size(), other.rows("USERPREF.DB").size());
}

// A second create into the same directory must throw with "already holds" and leave the first
// installation readable with its original passwords.
TEST(CreateInstallation, RefusesADirectoryThatHoldsAnInstallation) {
    Made made;
    try {
        CreateInstallation(made.dir.path(), tiny());
        FAIL() << "a second installation was made over the first";
    } catch (const tables::EngineError& error) {
        EXPECT_TRUE(error.message().contains("already holds")) << error.message().toStdString();
    }
    // The first installation is untouched: same passwords, tables still open.
    EXPECT_EQ(tables::ReadPasswordSettings(made.paths.passwordFile).primary, made.passwords.primary);
    EXPECT_EQ(made.rows("USERPREF.DB").size(), 3);

    // A table file of any case in the data directory is enough to refuse.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/data");
    // An empty lower-case contact.db alone must make create refuse, and create must write no
    // tables.ini.
    QFile stray(dir.path() + "/data/contact.db");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    EXPECT_THROW(CreateInstallation(dir.path(), tiny()), tables::EngineError);
    EXPECT_FALSE(QFile::exists(dir.path() + "/tables.ini"));
}

// A directory named MARKS.DB blocks that table's file. Afterwards only the pre-existing data and
// MARKS.DB entries may remain, so every file created before the failure must have been removed.
TEST(CreateInstallation, AFailureHalfwayLeavesNothingBehind) {
    QTemporaryDir dir;
    // A directory where a late table file should go makes its creation fail after the others exist.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/data/MARKS.DB"));
    EXPECT_THROW(CreateInstallation(dir.path(), tiny()), tables::EngineError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"data"}));
    EXPECT_EQ(QDir(dir.path() + "/data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"MARKS.DB"}));
}

// An out-of-range count is refused before anything is written, so the directory stays empty.
TEST(CreateInstallation, RefusesOptionsOutOfRange) {
    QTemporaryDir dir;
    CreateOptions options = tiny();
    options.contacts = -1;
    EXPECT_THROW(CreateInstallation(dir.path(), options), tables::EngineError);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}
