// Child process of the journal crash test: makes journaled changes to CONTACT.DB in an endless loop
// until it is killed. Usage: journal_crash_child DIR MODE RUN, MODE one of
//   single  - a unit per change, the entry written after the Post (shared open)
//   before  - a unit per change, the entry written by BeforePost (shared open)
//   run     - grouped commits on an exclusive open
// Change number i of run R sets Company of the (i mod count)-th contact to "R-i"; it prints "ready"
// once the loop runs.

#include <QCoreApplication>
#include <cstdio>

#include "Installation.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "tables/Session.h"
#include "tables/Table.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: journal_crash_child DIR single|before|run RUN\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLatin1(argv[2]);
    const QString run = QString::fromLatin1(argv[3]);
    try {
        tables::Session session;
        quillsim::OpenSession(dir, session);
        if (!DecideJournalActive(session)) return 3;
        tables::Table contacts(QStringLiteral("QUILLDB"), QStringLiteral("CONTACT.DB"), QString(), session);
        contacts.SetExclusive(mode == QLatin1String("run"));
        contacts.Open();
        if (mode == QLatin1String("before")) {
            contacts.BeforePost = [](tables::Table& t) { JournalFieldChange(t, QStringLiteral("Company"), 0); };
        }
        std::unique_ptr<JournaledRun> grouped;
        if (mode == QLatin1String("run")) grouped = std::make_unique<JournaledRun>(contacts, 25);
        contacts.First();
        for (qint64 i = 0;; ++i) {
            if (contacts.Eof()) contacts.First();
            contacts.Edit();
            contacts.FieldByName(QStringLiteral("Company")).SetAsString(QStringLiteral("%1-%2").arg(run).arg(i));
            if (mode == QLatin1String("single")) {
                PostJournaled(contacts, QStringList{QStringLiteral("Company")});
            } else if (mode == QLatin1String("before")) {
                PostJournaled(contacts);
            } else {
                contacts.Post();
                JournalFieldChange(contacts, QStringLiteral("Company"), 0);
                grouped->ChangeDone();
            }
            if (i == 0) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
            contacts.Next();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "journal_crash_child: %s\n", error.what());
        return 1;
    }
}
