#include "StartUp.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "tables/EngineError.h"
#include "tables/PasswordSettings.h"
#include "tables/Session.h"

namespace startup {

bool InstallationOnServer(const QString& programDir) {
    tables::Session probe;
    probe.SetConfigFile(QDir(programDir).filePath(QStringLiteral("tables.ini")));
    QStringList lines;
    try {
        lines = probe.GetAliasParams(QStringLiteral("QUILLDB"));
    } catch (const tables::EngineError&) {
        return false;
    }
    try {
        return probe.OnServer(QStringLiteral("QUILLDB"));
    } catch (const tables::EngineError&) {
        return lines.filter(QRegularExpression(QStringLiteral("^\\s*DRIVER\\s*="),
                                               QRegularExpression::CaseInsensitiveOption))
                   .size() > 0;
    }
}

QString PrivateDirectoryPath(const QString& programDir) {
    QString path = programDir;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path + QStringLiteral("priv/PRkelsom");
}

void PrepareSession(tables::Session& session, const QString& programDir, const QString& netDir,
                    const std::function<void(const QString&)>& warn) {
    session.SetConfigFile(QDir(programDir).filePath(QStringLiteral("tables.ini")));
    const bool onServer = InstallationOnServer(programDir);
    if (!onServer)
        session.SetNetFileDir(netDir);

    const QString privateDir = PrivateDirectoryPath(programDir);
    QDir().mkpath(privateDir);
    if (!QFileInfo(privateDir).isDir()) warn(QStringLiteral("Could not create the private directory ") + privateDir);
    session.SetPrivateDir(privateDir);
    if (onServer)
        return;  // the server keeps its tables: no table passwords

    const tables::PasswordSettings passwords =
        tables::ReadPasswordSettings(QDir(programDir).filePath(QString::fromLatin1(tables::kPasswordSettingsFile)));
    if (!passwords.ok()) {
        warn(passwords.error);
        return;
    }
    session.AddPassword(passwords.primary);
    session.AddPassword(passwords.secondary);
}

}  // namespace startup
