/*
 * Turns an alias's "NAME=value" lines into AliasSettings and checks a PostgreSQL alias before any
 * connection is tried. ReadAliasSettings first collects the names it knows. Only when DRIVER is
 * given does it require POSTGRES, a CONNINFO that libpq parses and that carries no password, and a
 * valid schema (defaulted when absent), and it range-checks CONNECT_TIMEOUT. checkConnInfo serves
 * both ReadAliasSettings and ConnInfoHoldsPassword, so both judge a connection string the same
 * way. Each rejection is an EngineError naming the alias and the file.
 */
#include "AliasSettings.h"

#include <libpq-fe.h>

#include "EngineError.h"

namespace tables {

namespace {

// Whether libpq can read the connection string, and whether it names a password. Nothing of the text
// goes into a message: a badly formed string may hold a password in the part libpq would quote.
enum class ConnInfoCheck { Readable, Unreadable, HoldsPassword };

// Uses libpq's own parser, so whether a string is readable follows libpq's rules rather than a
// second parser of this program.
ConnInfoCheck checkConnInfo(const QString& connInfo) {
    char* error = nullptr;
    const QByteArray text = connInfo.toUtf8();
    PQconninfoOption* options = PQconninfoParse(text.constData(), &error);
    // The error text libpq allocates is freed unread before the early return on failure, so it is
    // neither leaked nor shown.
    if (error)
        PQfreemem(error);
    if (!options)
        return ConnInfoCheck::Unreadable;
    ConnInfoCheck result = ConnInfoCheck::Readable;
    // The options array ends with an entry whose keyword is null. An empty password value does not
    // count, so "password=" alone is Readable.
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (qstrcmp(option->keyword, "password") == 0 && option->val && *option->val)
            result = ConnInfoCheck::HoldsPassword;
    }
    PQconninfoFree(options);
    return result;
}

// A schema name as the server takes it unquoted or quoted: any text of 1 to 63 bytes without NUL. The
// engine always quotes it, so what it may hold is the server's rule, not ours.
bool validSchema(const QString& name) {
    // The limit counts UTF-8 bytes, not characters: a name of 32 two-byte letters is 64 bytes and
    // is refused.
    const QByteArray bytes = name.toUtf8();
    return !bytes.isEmpty() && bytes.size() <= 63 && !bytes.contains('\0');
}

}  // namespace

bool ConnInfoHoldsPassword(const QString& connInfo) {
    return checkConnInfo(connInfo) == ConnInfoCheck::HoldsPassword;
}

AliasSettings ReadAliasSettings(const QString& alias, const QStringList& lines, const QString& configFile) {
    AliasSettings settings;
    settings.alias = alias;
    QString driver;
    bool haveDriver = false, haveConnInfo = false, haveSchema = false, haveTimeout = false;
    QString timeout;
    for (const QString& line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        // A line with no '=' (index -1) or with nothing before it (index 0) names nothing and is
        // skipped.
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed().toUpper();
        // PATH is assigned on every occurrence and left untrimmed, so the last PATH wins as
        // written. The other names keep only their first occurrence.
        const QString value = line.mid(equals + 1);
        if (name == QLatin1String("PATH")) {
            settings.path = value;
        } else if (name == QLatin1String("DRIVER") && !haveDriver) {
            driver = value.trimmed();
            haveDriver = true;
        } else if (name == QLatin1String("CONNINFO") && !haveConnInfo) {
            settings.connInfo = value.trimmed();
            haveConnInfo = true;
        } else if (name == QLatin1String("SCHEMA") && !haveSchema) {
            settings.schema = value.trimmed();
            haveSchema = true;
        } else if (name == QLatin1String("CONNECT_TIMEOUT") && !haveTimeout) {
            timeout = value.trimmed();
            haveTimeout = true;
        }
    }
    // With no DRIVER, or an empty one, the alias is a shared directory. CONNINFO, SCHEMA and
    // CONNECT_TIMEOUT are returned as read, without checks.
    if (driver.isEmpty())
        return settings;
    if (driver.compare(QLatin1String("POSTGRES"), Qt::CaseInsensitive) != 0)
        throw EngineError(QStringLiteral("The database alias %1 in %2 names the driver %3, which this program does not "
                                         "know. Leave DRIVER out for a shared directory, or write DRIVER=POSTGRES.")
                              .arg(alias, configFile, driver));
    settings.driver = AliasSettings::Driver::Postgres;
    if (settings.connInfo.isEmpty())
        throw EngineError(QStringLiteral("The database alias %1 in %2 is kept on a PostgreSQL server but names no "
                                         "server: CONNINFO= is missing (for example CONNINFO=service=quill).")
                              .arg(alias, configFile));
    switch (checkConnInfo(settings.connInfo)) {
        case ConnInfoCheck::Unreadable:
            throw EngineError(QStringLiteral("The database alias %1 in %2 has a CONNINFO that is not a valid libpq "
                                             "connection string.")
                                  .arg(alias, configFile));
        case ConnInfoCheck::HoldsPassword:
            throw EngineError(QStringLiteral("The database alias %1 in %2 has a password in its CONNINFO. Passwords "
                                             "are never written in %2: keep it in ~/.pgpass or the service file, or "
                                             "let the server authenticate otherwise.")
                                  .arg(alias, configFile));
        case ConnInfoCheck::Readable:
            break;
    }
    // An absent SCHEMA and "SCHEMA=" with nothing after it both become kDefaultSchema.
    if (!haveSchema || settings.schema.isEmpty())
        settings.schema = QString::fromLatin1(kDefaultSchema);
    if (!validSchema(settings.schema))
        throw EngineError(QStringLiteral("The database alias %1 in %2 names the schema \"%3\", which is not a valid "
                                         "schema name (1 to 63 bytes).")
                              .arg(alias, configFile, settings.schema));
    // An absent or empty CONNECT_TIMEOUT leaves connectSeconds at 0. "30" gives 30, while "0",
    // "601" or "30s" raise.
    if (!timeout.isEmpty()) {
        bool ok = false;
        settings.connectSeconds = timeout.toInt(&ok);
        if (!ok || settings.connectSeconds < 1 || settings.connectSeconds > 600)
            throw EngineError(QStringLiteral("The database alias %1 in %2 has CONNECT_TIMEOUT=%3; it must be a number "
                                             "of seconds from 1 to 600.")
                                  .arg(alias, configFile, timeout));
    }
    return settings;
}

}  // namespace tables
