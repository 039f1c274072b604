#include "Backup.h"

#include <QDir>
#include <QFileInfo>

#include "common/DataPaths.h"
#include "common/Utilities.h"
#include "tables/DateTime.h"
#include "tables/Session.h"

namespace {

// The data directory's entry whose name equals fileName without regard to case (an exact match
// first): the host application's files carry names in any case.
QString findDataFile(const QString& dataDir, const QString& fileName) {
    const QDir dir(dataDir);
    if (dir.exists(fileName)) return fileName;
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) return entry;
    return QString();
}

void copyOne(tables::Session& session, const QString& dataDir, const QString& folder, const QString& fileName) {
    const QString found = findDataFile(dataDir, fileName);
    if (found.isEmpty()) return;  // nothing to copy: passed over like a source that cannot be opened
    const QString source = JoinPath(dataDir, found);
    const QString destination = JoinPath(folder, found);
    if (found.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        session.CopyTableFile(source, destination);
    else
        CopyDataFile(source, destination);
}

}  // namespace

QStringList BackupFileNames() {
    return {QStringLiteral("userpref.db"), QStringLiteral("userpref.px"), QStringLiteral("userpref.mb"),
            QStringLiteral("userdb.db"),   QStringLiteral("userdb.px"),   QStringLiteral("settings.db")};
}

QString BackupFolderName(const QDate& today) {
    const qint64 days = qint64(tables::DateToDays(today));
    return QStringLiteral("backup") + (days % 2 == 0 ? QLatin1Char('1') : QLatin1Char('2'));
}

void BackupUserTables(tables::Session& session, const QString& dataDir, const QDate& today,
                      const std::function<void()>& closeUserPref, const std::function<void()>& closeUserDb,
                      const std::function<void(const QString&)>& warn) {
    const QString folder = JoinPath(dataDir, BackupFolderName(today));
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir()) {
        warn(QStringLiteral("Could not create backup folder under the DATA folder.  Unable to make temporary backup "
                            "of the userpref.*, userdb.* and settings.* files"));
        return;
    }
    const QStringList names = BackupFileNames();
    closeUserPref();
    for (int i = 0; i < 3; ++i) copyOne(session, dataDir, folder, names[i]);
    closeUserDb();
    for (int i = 3; i < names.size(); ++i) copyOne(session, dataDir, folder, names[i]);
}
