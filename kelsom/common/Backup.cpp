#include "Backup.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/DataPaths.h"
#include "common/Utilities.h"
#include "tables/DateTime.h"
#include "tables/EngineError.h"
#include "tables/Session.h"

namespace {

// The data directory's entry whose name equals fileName without regard to case (an exact match
// first): the host application's files carry names in any case.
QString findDataFile(const QString& dataDir, const QString& fileName) {
    const QDir dir(dataDir);
    if (dir.exists(fileName))
        return fileName;
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

const QString kNoFolder = QStringLiteral(
    "Could not create backup folder under the DATA folder.  Unable to make temporary backup of the userpref.*, "
    "userdb.* and settings.* files");

// Copies one file. A file that is not there, or cannot be opened, is passed over without a word; a
// copy that was begun and failed (a full disk, a write error) adds a line naming it to failures.
// True when the copy was made.
bool copyOne(tables::Session& session, const QString& dataDir, const QString& folder, const QString& fileName,
             QStringList& failures) {
    const QString found = findDataFile(dataDir, fileName);
    if (found.isEmpty())
        return false;  // nothing to copy: passed over like a source that cannot be opened
    const QString source = JoinPath(dataDir, found);
    const QString destination = JoinPath(folder, found);
    QString error;
    const bool copied = found.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)
                            ? session.CopyTableFile(source, destination, &error)
                            : CopyDataFile(source, destination, &error);
    if (!copied && !error.isEmpty())
        failures << QStringLiteral("The backup copy of %1 could not be made in %2: %3.").arg(found, folder, error);
    return copied;
}

// Makes the backup folder directly in the data directory, open to the same users as the data
// directory itself (whatever the umask: the copies are the installation's user tables).
void makeFolder(const QString& dataDir, const QString& folder) {
    struct stat data {};
    if (QFileInfo(folder).exists() || ::stat(QFile::encodeName(dataDir).constData(), &data) != 0)
        return;
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0)
        ::chmod(path.constData(), data.st_mode & 07777);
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

namespace {

// On a database server the copies go into the schema backup1 or backup2 of the same database.
BackupOutcome backupOnServer(tables::Session& session, const QDate& today, const std::function<void()>& closeUserPref,
                             const std::function<void()>& closeUserDb,
                             const std::function<void(const QString&)>& warn) {
    BackupOutcome outcome;
    const QString schema = BackupFolderName(today);
    QStringList failures;
    QString unreachable;  // why the server could not be reached: the copies after it are not tried
    const auto copy = [&](const char* table) {
        QString error = unreachable;
        const QString name = QString::fromLatin1(table);
        bool copied = false;
        if (unreachable.isEmpty()) {
            try {
                copied = session.CopyServerTable(QStringLiteral("QUILLDB"), name, schema, &error);
            } catch (const tables::EngineError& e) {
                // No connection: trying the next copies would only wait for the same timeout again.
                error = unreachable = e.message();
            }
        }
        if (copied)
            ++outcome.copiesMade;
        if (!copied && !error.isEmpty())
            failures << QStringLiteral("The backup copy of %1 could not be made in schema %2: %3").arg(name, schema, error);
    };
    // Named as the shared directory's copies are: as the host's table files.
    closeUserPref();
    copy("USERPREF.DB");
    closeUserDb();
    copy("USERDB.DB");
    copy("SETTINGS.DB");
    if (!failures.isEmpty()) {
        outcome.status = BackupOutcome::Incomplete;
        warn(failures.join(QLatin1Char('\n')));
    }
    return outcome;
}

}  // namespace

BackupOutcome BackupUserTables(tables::Session& session, const QString& dataDir, const QDate& today,
                               const std::function<void()>& closeUserPref, const std::function<void()>& closeUserDb,
                               const std::function<void(const QString&)>& warn) {
    BackupOutcome outcome;
    bool onServer = false;
    try {
        onServer = session.OnServer(QStringLiteral("QUILLDB"));
    } catch (const tables::EngineError& e) {
        warn(kNoFolder + QStringLiteral("\n\n") + e.message());
        outcome.status = BackupOutcome::NoFolder;
        return outcome;
    }
    if (onServer) {
        try {
            return backupOnServer(session, today, closeUserPref, closeUserDb, warn);
        } catch (const tables::EngineError& e) {
            warn(e.message());
            outcome.status = BackupOutcome::Incomplete;
            return outcome;
        }
    }
    // Without a data directory there is nothing to back up and no place for the folder: never one in
    // whatever directory the program happens to run in.
    if (IsBlank(dataDir)) {
        warn(kNoFolder + QStringLiteral("\n\nThe alias QUILLDB names no data directory (PATH)."));
        outcome.status = BackupOutcome::NoFolder;
        return outcome;
    }
    if (!QFileInfo(dataDir).isDir()) {
        warn(kNoFolder + QStringLiteral("\n\nThe data directory %1 does not exist.").arg(dataDir));
        outcome.status = BackupOutcome::NoFolder;
        return outcome;
    }
    const QString folder = JoinPath(dataDir, BackupFolderName(today));
    makeFolder(dataDir, folder);
    if (!QFileInfo(folder).isDir()) {
        warn(kNoFolder);
        outcome.status = BackupOutcome::NoFolder;
        return outcome;
    }
    tables::Session::RemoveUnfinishedCopies(folder);
    const QStringList names = BackupFileNames();
    QStringList failures;
    closeUserPref();
    for (int i = 0; i < 3; ++i) outcome.copiesMade += copyOne(session, dataDir, folder, names[i], failures) ? 1 : 0;
    closeUserDb();
    for (int i = 3; i < names.size(); ++i)
        outcome.copiesMade += copyOne(session, dataDir, folder, names[i], failures) ? 1 : 0;
    // One message for the whole backup, after every copy that could be made was made.
    if (!failures.isEmpty()) {
        outcome.status = BackupOutcome::Incomplete;
        warn(failures.join(QLatin1Char('\n')));
    }
    return outcome;
}
