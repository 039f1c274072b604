#include "JournalTestSupport.h"

#include <gtest/gtest.h>

TestInstallation::TestInstallation(bool journal, int contacts) {
    quillsim::CreateOptions options;
    options.users = 4;
    options.databases = 2;
    options.contacts = contacts;
    options.events = 6;
    options.journal = journal;
    m_paths = quillsim::CreateInstallation(m_dir.path(), options);
    m_session = std::make_unique<tables::Session>();
    quillsim::OpenSession(m_dir.path(), *m_session);
}

TestInstallation::~TestInstallation() = default;

QVector<JournalEntry> TestInstallation::entries() const {
    tables::Session reader;
    quillsim::OpenSession(m_paths.root, reader);
    tables::Table merge(QStringLiteral("QUILLDB"), QStringLiteral("merge"), QString(), reader);
    merge.Open();
    QVector<JournalEntry> result;
    for (merge.First(); !merge.Eof(); merge.Next()) {
        JournalEntry e;
        e.recno = merge.FieldByName("recno").AsString();
        e.dateGMT = merge.FieldByName("dateGMT").AsDateTime();
        e.time = merge.FieldByName("time").AsDateTime();
        e.who = merge.FieldByName("who").AsString();
        e.database = merge.FieldByName("database").AsInteger();
        e.action = merge.FieldByName("action").AsInteger();
        e.fieldname = merge.FieldByName("fieldname").AsString();
        e.to = merge.FieldByName("to").AsString();
        e.memo = merge.FieldByName("memo").AsString();
        e.DB = merge.FieldByName("DB").AsString();
        result << e;
    }
    return result;
}
