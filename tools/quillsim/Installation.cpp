#include "Installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include "SampleData.h"
#include "Schema.h"
#include "tables/AliasSettings.h"
#include "tables/Connection.h"
#include "tables/EngineError.h"
#include "tables/ServerConnection.h"
#include "tables/IniFile.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"
#include "tables/Sharing.h"
#include "tables/SqlFile.h"

namespace quillsim {

namespace {

constexpr int kMaxUsers = 5000;
constexpr int kMaxDatabases = 500;
constexpr int kMaxContacts = 20'000'000;
constexpr int kMaxEvents = 50'000'000;

[[noreturn]] void fail(const QString& message) {
    throw tables::EngineError(message);
}

void checkRange(const char* what, int value, int maximum) {
    if (value < 0 || value > maximum)
        fail(QStringLiteral("The number of %1 must be between 0 and %2 (not %3).")
                 .arg(QLatin1String(what))
                 .arg(maximum)
                 .arg(value));
}

// Lower-case letters from the system's random source (never the seeded one).
QString randomPassword(int length) {
    QString password;
    for (int i = 0; i < length; ++i) password += QChar('a' + QRandomGenerator::system()->bounded(26));
    return password;
}

// The SqlFile key text of a password: the key derived from it with a fresh salt, in SQLCipher's raw
// form x'<key><salt>'. A file keyed so is the same as one keyed with the password itself (the salt is
// stored at its start), but the costly derivation runs once per password instead of once per file.
QString rawKeyOf(const QString& password) {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    const QByteArray key = tables::DeriveTableKey(password, salt);
    return QStringLiteral("x'%1%2'").arg(QString::fromLatin1(key.toHex()), QString::fromLatin1(salt.toHex()));
}

// Sets one value of a settings file, keeping whatever else the file already holds.
void writeIniValue(const QString& path, const QString& section, const QString& name, const QString& value,
                   QStringList& made) {
    tables::IniFile ini = tables::IniFile::load(path);
    if (!ini.error().isEmpty())
        fail(ini.error());
    if (!QFile::exists(path))
        made << path;
    QString error;
    if (!ini.setValue(section, name, value))
        fail(QStringLiteral("Cannot write %1: the value holds a line break.").arg(path));
    if (!ini.save(path, &error))
        fail(error);
}

// The table files already in a data directory, found without regard to case.
QStringList existingTables(const QString& dataDir) {
    QStringList found;
    const QStringList files = QDir(dataDir).entryList(QDir::Files);
    for (const QString& file : files)
        if (FindTableDef(file) && file.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
            found << file;
    return found;
}

// The sample installation in a schema of a database server: every table made and filled in one
// transaction, so a failure leaves nothing behind on the server; then tables.ini naming it.
void createOnServer(const InstallationPaths& paths, const CreateOptions& options) {
    const QString schema = options.schema.isEmpty() ? QString::fromLatin1(tables::kDefaultSchema) : options.schema;
    const tables::AliasSettings alias = tables::ReadAliasSettings(
        QStringLiteral("QUILLDB"),
        {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + options.postgres,
         QStringLiteral("SCHEMA=") + schema},
        QStringLiteral("the --postgres option"));
    tables::ServerConnection server(alias, {QStringLiteral("quillsim"), QString(), QSysInfo::machineHostName()});
    const QString label = QStringLiteral("(schema %1)").arg(schema);
    server.beginTransaction(label);
    server.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(tables::quoteName(schema)), {}, label);
    const tables::ServerResult there = server.exec(
        QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') ORDER BY 1"),
        {schema.toUtf8()}, label);
    if (there.rows() > 0) {
        QStringList names;
        for (int row = 0; row < there.rows(); ++row) names << there.text(row, 0);
        fail(QStringLiteral("The schema %1 already holds tables (%2); choose another schema or remove them first.")
                 .arg(schema, names.join(QStringLiteral(", "))));
    }
    WriteSampleTables(server, schema, options);
    server.commitTransaction(label);
    if (!QFileInfo::exists(paths.root) && !QDir().mkpath(paths.root))
        fail(QStringLiteral("Cannot create the directory %1.").arg(paths.root));
    QStringList made;
    writeIniValue(paths.configFile, QStringLiteral("QUILLDB"), QStringLiteral("DRIVER"), QStringLiteral("POSTGRES"),
                  made);
    writeIniValue(paths.configFile, QStringLiteral("QUILLDB"), QStringLiteral("CONNINFO"), options.postgres, made);
    writeIniValue(paths.configFile, QStringLiteral("QUILLDB"), QStringLiteral("SCHEMA"), schema, made);
}

}  // namespace

InstallationPaths InstallationPaths::of(const QString& dir) {
    InstallationPaths paths;
    paths.root = QDir::cleanPath(QDir(dir).absolutePath());
    paths.dataDir = paths.root + QStringLiteral("/data");
    paths.netDir = paths.root + QStringLiteral("/netctl");
    paths.configFile = paths.root + QStringLiteral("/tables.ini");
    paths.netDirIni = paths.root + QStringLiteral("/NETDIR.INI");
    paths.passwordFile = paths.root + QLatin1Char('/') + QLatin1String(tables::kPasswordSettingsFile);
    return paths;
}

InstallationPaths CreateInstallation(const QString& dir, const CreateOptions& options) {
    checkRange("users", options.users, kMaxUsers);
    checkRange("databases", options.databases, kMaxDatabases);
    checkRange("contacts", options.contacts, kMaxContacts);
    checkRange("events", options.events, kMaxEvents);
    checkRange("users logged in", options.usersOn, kMaxUsers);
    if (dir.isEmpty())
        fail(QStringLiteral("No installation directory was given."));

    const InstallationPaths paths = InstallationPaths::of(dir);
    if (QFileInfo(paths.root).exists() && !QFileInfo(paths.root).isDir())
        fail(QStringLiteral("%1 is not a directory.").arg(paths.root));
    if (!options.postgres.isEmpty()) {
        if (QFileInfo::exists(paths.configFile))
            fail(QStringLiteral("%1 already holds %2; choose an empty directory or remove it first.")
                     .arg(paths.root, QStringLiteral("tables.ini")));
        createOnServer(paths, options);
        return paths;
    }
    const QStringList tablesThere = existingTables(paths.dataDir);
    if (!tablesThere.isEmpty())
        fail(QStringLiteral("%1 already holds tables (%2); choose an empty directory or remove them first.")
                 .arg(paths.dataDir, tablesThere.join(QStringLiteral(", "))));
    // Replacing the passwords of an installation would lock its tables away for good.
    if (QFileInfo::exists(paths.passwordFile))
        fail(QStringLiteral("%1 already holds table passwords (%2); choose an empty directory or remove it first.")
                 .arg(paths.root, QLatin1String(tables::kPasswordSettingsFile)));

    QStringList made;  // files written so far, removed again if a later step fails
    QStringList dirsMade;
    try {
        for (const QString& path : {paths.root, paths.dataDir, paths.netDir}) {
            if (QFileInfo::exists(path))
                continue;
            if (!QDir().mkpath(path))
                fail(QStringLiteral("Cannot create the directory %1.").arg(path));
            dirsMade.prepend(path);
        }
        const QString primary = randomPassword(7), secondary = randomPassword(6);
        made << paths.passwordFile;
        if (!tables::WritePasswordSettings(paths.passwordFile, primary, secondary))
            fail(QStringLiteral("Cannot write the table password settings %1.").arg(paths.passwordFile));
        const TablePasswords keys{rawKeyOf(primary), rawKeyOf(secondary)};
        writeIniValue(paths.configFile, QStringLiteral("QUILLDB"), QStringLiteral("PATH"), paths.dataDir, made);
        writeIniValue(paths.netDirIni, QStringLiteral("Options"), QStringLiteral("NetDir"), paths.netDir, made);
        // The identities every workstation's lock files are named from, and the record of which
        // network control directory serves the data directory.
        for (const QString& identity : {paths.dataDir + QLatin1Char('/') + QLatin1String(tables::kDataDirIdentityFile),
                                        paths.netDir + QLatin1Char('/') + QLatin1String(tables::kNetDirIdentityFile)})
            if (!QFileInfo::exists(identity))
                made << identity;
        tables::ShareDataDirectory(paths.dataDir, paths.netDir);
        WriteSampleTables(paths, options, keys, made);
    } catch (...) {
        for (const QString& path : made) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-journal"));
        }
        for (const QString& path : dirsMade) QDir().rmdir(path);
        throw;
    }
    return paths;
}

namespace {

// The copy of an installation kept on a database server: its tables copied into toSchema of the same
// database as the backup copies a table (one snapshot each, identity numbering carried on past the
// rows it holds, so that the copy's next record of a keyless table gets a free number), then to's
// tables.ini naming the copy.
void copyOnServer(const QString& from, const QString& to, const QString& toSchema) {
    if (toSchema.isEmpty())
        fail(QStringLiteral("A copy of the installation in %1 needs a schema of its own on the database server.")
                 .arg(from));
    tables::Session session;
    OpenSession(from, session);
    const QString alias = QString::fromLatin1(kAlias);
    const tables::AliasSettings settings =
        tables::ReadAliasSettings(alias, session.GetAliasParams(alias), InstallationPaths::of(from).configFile);
    if (settings.schema == toSchema)
        fail(QStringLiteral("The installation in %1 cannot be copied onto its own schema %2.").arg(from, toSchema));
    tables::AliasSettings target = settings;
    target.schema = toSchema;
    tables::ServerConnection server(target, {QStringLiteral("quillsim"), QString(), QSysInfo::machineHostName()});
    const QString label = QStringLiteral("(schema %1)").arg(toSchema);
    server.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(tables::quoteName(toSchema)), {}, label);
    QStringList copied;
    for (const TableDef& def : TableDefs()) {
        QString error;
        if (session.CopyServerTable(alias, def.fileName, toSchema, &error))
            copied << def.serverName();
        else if (!error.isEmpty())
            fail(QStringLiteral("Cannot copy %1 into schema %2: %3").arg(def.fileName, toSchema, error));
    }
    // Fresh statistics, so that the copy is read as the original is.
    for (const QString& table : copied)
        server.exec(QStringLiteral("ANALYZE %1.%2").arg(tables::quoteName(toSchema), tables::quoteName(table)), {},
                    label);
    QDir(to).removeRecursively();
    if (!QDir().mkpath(to))
        fail(QStringLiteral("Cannot create the directory %1.").arg(to));
    QStringList made;
    const QString config = InstallationPaths::of(to).configFile;
    writeIniValue(config, alias, QStringLiteral("DRIVER"), QStringLiteral("POSTGRES"), made);
    writeIniValue(config, alias, QStringLiteral("CONNINFO"), settings.connInfo, made);
    writeIniValue(config, alias, QStringLiteral("SCHEMA"), toSchema, made);
}

}  // namespace

void CopyInstallation(const QString& from, const QString& to, const QString& toSchema) {
    {
        tables::Session session;
        session.SetConfigFile(InstallationPaths::of(from).configFile);
        if (session.OnServer(QString::fromLatin1(kAlias))) {
            copyOnServer(from, to, toSchema);
            return;
        }
    }
    QDir(to).removeRecursively();
    const auto copy = [&](const QString& name) {
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            fail(QStringLiteral("Cannot copy %1 into %2.").arg(name, to));
    };
    for (const QString& dir : {QStringLiteral("data"), QStringLiteral("netctl")})
        if (!QDir().mkpath(to + QLatin1Char('/') + dir))
            fail(QStringLiteral("Cannot create the directory %1/%2.").arg(to, dir));
    for (const QString& name : QDir(from + QStringLiteral("/data")).entryList(QDir::Files))
        copy(QStringLiteral("data/") + name);
    // The copy's network control directory keeps the identity its data directory records.
    copy(QStringLiteral("netctl/") + QLatin1String(tables::kNetDirIdentityFile));
    copy(QStringLiteral("kelsom-passwords.ini"));
    QFile::setPermissions(to + QStringLiteral("/kelsom-passwords.ini"), QFile::ReadOwner | QFile::WriteOwner);
    QStringList made;
    writeIniValue(to + QStringLiteral("/tables.ini"), QStringLiteral("QUILLDB"), QStringLiteral("PATH"),
                  to + QStringLiteral("/data"), made);
    writeIniValue(to + QStringLiteral("/NETDIR.INI"), QStringLiteral("Options"), QStringLiteral("NetDir"),
                  to + QStringLiteral("/netctl"), made);
}

void OpenSession(const QString& dir, tables::Session& session) {
    const InstallationPaths paths = InstallationPaths::of(dir);
    if (!QFileInfo(paths.configFile).isFile())
        fail(QStringLiteral("%1 is not an installation: %2 is missing.").arg(paths.root, QStringLiteral("tables.ini")));
    const QString privateDir = paths.root + QStringLiteral("/priv/PRquillsim");
    session.SetConfigFile(paths.configFile);
    if (session.OnServer(QString::fromLatin1(kAlias))) {
        // The server shares the tables and keeps them: no network control directory, no table passwords.
        QDir().mkpath(privateDir);
        session.SetPrivateDir(privateDir);
        return;
    }
    const QString netDir =
        tables::IniFile::load(paths.netDirIni).value(QStringLiteral("Options"), QStringLiteral("NetDir"));
    if (netDir.isEmpty())
        fail(QStringLiteral("%1 names no network control directory.").arg(paths.netDirIni));
    const tables::PasswordSettings passwords = tables::ReadPasswordSettings(paths.passwordFile);
    if (!passwords.ok())
        fail(passwords.error);

    QDir().mkpath(privateDir);
    session.SetNetFileDir(netDir);
    session.SetPrivateDir(privateDir);
    session.AddPassword(passwords.primary);
    session.AddPassword(passwords.secondary);
}

QString TablePassword(const QString& dir, const QString& fileName) {
    const TableDef* def = FindTableDef(fileName);
    if (!def)
        fail(QStringLiteral("%1 is not a table of the installation.").arg(fileName));
    const tables::PasswordSettings passwords = tables::ReadPasswordSettings(InstallationPaths::of(dir).passwordFile);
    if (!passwords.ok())
        fail(passwords.error);
    return def->protection == Protection::Primary ? passwords.primary : passwords.secondary;
}

}  // namespace quillsim
