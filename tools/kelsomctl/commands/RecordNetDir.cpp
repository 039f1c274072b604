// record-netdir: makes the network control directory of NETDIR.INI the one recorded for the data
// directory (DATADIR.ID), so that its lock files are the ones every workstation uses. For a network
// control directory that was moved on purpose, or emptied and not recognised again by itself; only while
// no program has a table of the installation open.

#include <QDir>
#include <QFileInfo>

#include "Command.h"
#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "common/DataPaths.h"
#include "common/Locations.h"
#include "startup/Getnetdr.h"
#include "tables/Session.h"
#include "tables/Sharing.h"

namespace {

// The directory named by NETDIR.INI is found without asking anything and checked to exist. The
// data directory is then taken from the alias, and the command refuses while any table is held.
// Only after all that is the directory recorded.
int run(ctl::Invocation& call) {
    // No table is opened here: opening one is what the recorded directory refuses.
    startup::NetDirPrompt noQuestion;
    // The answer is always no and nothing is started, so CheckNetDir cannot prompt or launch
    // anything. A directory that is not set up simply yields false.
    noQuestion.askYesNo = [](const QString&) { return false; };
    noQuestion.startDetached = [](const QString&) {};
    const InstallLocations places = InstallLocations::forProgram(call.programDir());
    QString netDir;
    // On success CheckNetDir fills netDir, which every later step uses.
    if (!startup::CheckNetDir(places, netDir, noQuestion))
        throw ctl::Refusal(QStringLiteral("The shared network control directory has not been initialized.  Run "
                                          "netdir to record it (NETDIR.INI is looked for in %1).")
                               .arg(places.configDirs().join(QStringLiteral(", "))),
                           ctl::kEngineError);
    if (!QFileInfo(netDir).isDir())
        throw ctl::Refusal(QStringLiteral("The network control directory %1 does not exist.").arg(netDir),
                           ctl::kEngineError);
    // A session of its own is pointed at the installation's tables.ini and is used only to resolve
    // the alias's path. No table is opened through it.
    tables::Session session;
    session.SetConfigFile(places.configFile(QStringLiteral("tables.ini")));
    const QString dataDir = AliasPath(ctl::kAlias, session);
    // An empty path, from an alias without a path, is refused like a path that is not a directory,
    // both with the engine-error exit code.
    if (dataDir.isEmpty() || !QFileInfo(dataDir).isDir())
        throw ctl::Refusal(
            QStringLiteral("The data directory of the alias %1 (%2) does not exist.").arg(ctl::kAlias, dataDir),
            ctl::kEngineError);

    // Each entry names a table held through the network control directory and becomes one line of
    // the refusal, which exits with the table-in-use code.
    const QStringList held = tables::TablesHeldThrough(dataDir, netDir);
    if (!held.isEmpty())
        throw ctl::Refusal(held.join(QLatin1Char('\n')) +
                               QStringLiteral("\nThe network control directory is recorded only while nobody uses "
                                              "the tables: try again when every program has ended."),
                           ctl::kTableInUse);
    // already tells whether netDir was the recorded directory before the call. Running the command
    // twice reports a change the first time and none the second, and both runs succeed.
    bool already = false;
    QString error;
    // On failure the message filled in by RecordNetworkControlDirectory is passed on as it stands.
    if (!tables::RecordNetworkControlDirectory(dataDir, netDir, &already, &error))
        throw ctl::Refusal(error, ctl::kEngineError);

    ctl::RecordWriter writer(call.format(), call.out(),
                             {{QStringLiteral("dataDir"), QStringLiteral("Data directory")},
                              {QStringLiteral("netDir"), QStringLiteral("Network control directory")},
                              {QStringLiteral("changed"), QStringLiteral("Newly recorded")}});
    // Newly recorded is the inverse of already, so true means DATADIR.ID now names a different
    // directory than before.
    writer.add({dataDir, netDir, !already});
    writer.finish();
    return ctl::kDone;
}

const ctl::CommandRegistration registration({
    .words = {QStringLiteral("record-netdir")},
    .summary = QStringLiteral("Records NETDIR.INI's network control directory as the one the tables are shared "
                              "through."),
    .description = QStringLiteral(
        "The data directory keeps, in DATADIR.ID, which network control directory its tables are shared\n"
        "through, and programs that name another one are refused. An emptied network control directory is\n"
        "recognised again by its path; this command records the directory named in NETDIR.INI when that\n"
        "does not happen (the directory was moved on purpose, or this workstation reaches it by another\n"
        "path). Refused (exit code 3) while a program has a table of the installation open through it or\n"
        "through the directory recorded before. Every workstation must then name the new directory."),
    .run = run,
});

}  // namespace
