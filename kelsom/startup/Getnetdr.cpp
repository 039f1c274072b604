/*
 * Reads the network control directory from NETDIR.INI and, when none is recorded, offers through
 * the given prompt to start netdir. The programDir overload only builds the locations first.
 */
#include "Getnetdr.h"

#include "common/Locations.h"
#include "common/Utilities.h"
#include "tables/IniFile.h"

namespace startup {

namespace {
const QString kNotSet = QStringLiteral("xx");
}

bool CheckNetDir(const InstallLocations& places, QString& directory, const NetDirPrompt& prompt) {
    directory = tables::IniFile::load(places.configFile(QStringLiteral("NETDIR.INI")))
                    .value(QStringLiteral("Options"), QStringLiteral("NetDir"), kNotSet);
    // This drops one trailing slash, so "/net/ctl/" becomes "/net/ctl".
    if (!directory.isEmpty() && directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    if (directory == kNotSet || IsBlank(directory)) {
        const bool run = prompt.askYesNo(QStringLiteral(
            "The shared network control directory has not been initialized.  Do you wish to run the NETDIR "
            "command now?"));
        if (run)
            prompt.startDetached(places.netDirProgram());
        // The result is false even after netdir starts, since it runs detached and the value is
        // still unset now.
        return false;
    }
    return true;
}

bool CheckNetDir(const QString& programDir, QString& directory, const NetDirPrompt& prompt) {
    return CheckNetDir(InstallLocations::forProgram(programDir), directory, prompt);
}

}  // namespace startup
