// Child process of the replace crash test: replaces FROM by TO in the contacts of the installation in
// DIR through the replace dialog's walk, with the change journal on, until done or killed. Prints
// each progress text as the walk reaches it (every 25 records), "done" and the count at the end.
// Usage: replace_crash_child DIR FROM TO

#include <QCoreApplication>
#include <cstdio>

#include "Installation.h"
#include "bulk/ReplaceUserIds.h"
#include "common/Journal.h"
#include "tables/Session.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: replace_crash_child DIR FROM TO\n");
        return 2;
    }
    try {
        tables::Session session;
        quillsim::OpenSession(QString::fromLocal8Bit(argv[1]), session);
        if (!DecideJournalActive(session))
            return 3;
        bulk::ReplaceRequest request;
        request.searchId = QString::fromLatin1(argv[2]);
        request.replacement = QString::fromLatin1(argv[3]);
        request.contacts = true;
        const auto progress = [](const QString& text) {
            std::printf("%s\n", qPrintable(text));
            std::fflush(stdout);
        };
        const auto outcome = bulk::ReplaceUserIds(session, request, {progress, nullptr});
        if (outcome.status != bulk::ReplaceOutcome::Finished) {
            std::fprintf(stderr, "replace_crash_child: %s\n", qPrintable(outcome.error));
            return 1;
        }
        std::printf("done %d\n", outcome.changed());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "replace_crash_child: %s\n", error.what());
        return 1;
    }
}
