// Copying settings between users on a sample installation: each group's fields in order, entries only
// for values that differed, blank sources, the return address, permission rows, missing users, two
// copies in a row, and a target record that cannot be stored.

#include <gtest/gtest.h>

#include "BulkTestSupport.h"
#include "Installation.h"
#include "UsersTestSupport.h"
#include "bulk/CopySettings.h"
#include "common/Journal.h"
#include "tables/Table.h"

namespace {

using bulk::SettingsGroup;

// The fields of each USERPREF.DB group in copying order.
const QList<QPair<SettingsGroup, QString>>& groupFields() {
    // Each group's field names are joined by single spaces and are split on ' ' by fieldsOf and by
    // the first test. The order inside a string is the order the tests expect journal entries in.
    static const QList<QPair<SettingsGroup, QString>> groups{
        {SettingsGroup::Phone,
         "comport dialmethod dialspeed Carrier1Name Carrier1Prefix Carrier1Suffix Carrier2Name Carrier2Prefix "
         "Carrier2Suffix Carrier3Name Carrier3Prefix Carrier3Suffix Carrier4Name Carrier4Prefix Carrier4Suffix "
         "Carrier5Name Carrier5Prefix Carrier5Suffix Intndefault LDdefault LocalDefault"},
        {SettingsGroup::DataEntry,
         "AutoNameCap AutoCompanyCap AutoAddressCap AutoCityCap AutoStateCap AutoCountryCap AutoTitleCap AutoZipCap "
         "PromptForCopy UseAddDefaults DefCompany DefAddress1 DefAddress2 DefCity DefState DefZip DefCountry DefTitle "
         "UseEnter"},
        {SettingsGroup::WordProcessing, "WordProc WPPath"},
        {SettingsGroup::Envelope, "EnvelopeSize EnvelopeOrient EnvFontName EnvFontSize EnvFontColor EnvFontStyle"},
        {SettingsGroup::Report, "RepFontName RepFontSize RepFontStyle RepFontColor"},
        {SettingsGroup::Alarm,
         "AlarmCall AlarmMeeting AlarmTodo DurationCall DurationMeeting DurationTodo AlarmEnabled AlarmRepeat "
         "AlarmWav"},
        {SettingsGroup::WinFax,
         "WinFaxDateDefault WinFaxTimeDefault WinFaxPath WinFaxPrinter WinFaxUseAttach WinFaxAttach WinFaxUseCover "
         "WinFaxCover WinFaxKey WinFaxBilling WinFaxCoverMemo WinFaxResolution WinFaxShowPreview"},
        {SettingsGroup::CoStar,
         "CoStarProgram CoStarPathname CoStarLabelFile CoStarTemplateName CoStarHide CoStarHistory"},
        {SettingsGroup::Email,
         "EmailPopServer EmailPopMailbox EmailPopDialup EmailPopLogfile EmailPopAttachments EmailPopDelete "
         "EmailPopDetails EmailMAPI EmailSMTP EmailName EmailEncoding EmailCharSet"},
        {SettingsGroup::Duplicates, "DupCheck DupCompany DupAddress DupIgnoreNum DupIgnorePunct DupWhileEditing"},
    };
    return groups;
}

// Returns the group's field names, or an empty list for a group that has no entry in groupFields,
// such as Permissions.
QStringList fieldsOf(SettingsGroup group) {
    for (const auto& [g, names] : groupFields())
        if (g == group)
            return names.split(' ');
    return {};
}

// Sets fields of one user's USERPREF.DB record.
void setUserFields(tables::Session& session, const QString& who, const QVariantMap& values) {
    // Opens its own table on each call and posts at once, so each call is a separate stored edit.
    // If the user is missing, ASSERT_TRUE records a fatal failure and returns from this helper
    // only.
    tables::Table users("QUILLDB", "USERPREF.DB", QString(), session);
    users.Open();
    ASSERT_TRUE(users.FindKey({who}));
    users.Edit();
    for (auto it = values.begin(); it != values.end(); ++it) users.FieldByName(it.key()).SetAsVariant(it.value());
    users.Post();
}

// A value of the field's type, different for each n.
QVariant sampleValue(tables::Session& session, const QString& field, int n) {
    tables::Table users("QUILLDB", "USERPREF.DB", QString(), session);
    users.Open();
    // The value is chosen by the field's stored type. A logical is true for even n, numbers give
    // 100+n, date-times give 45000.25+n, and anything else gives a text. So n and n+1 always give
    // different values.
    switch (users.FieldByName(field).DataType()) {
        case tables::FieldType::Logical:
            return n % 2 == 0;
        case tables::FieldType::Integer:
        case tables::FieldType::ShortInt:
            return 100 + n;
        case tables::FieldType::DateTime:
            return 45000.25 + n;
        default:
            return QString("Value %1").arg(n);
    }
}

// Each test gets a fresh installation of BulkOptions on the backend under test. The journal state
// is reset before and after each test so that one test's journal decision does not carry into the
// next, and SetUp requires the journal to be active.
class CopySettingsTest : public BackendTest {
protected:
    void SetUp() override {
        ResetJournalState();
        inst = std::make_unique<TestInstallation>(BulkOptions(), backend());
        ASSERT_TRUE(DecideJournalActive(inst->session));
    }
    void TearDown() override { ResetJournalState(); }

    bulk::CopySettingsOutcome copy(const QString& from, const QString& to, const QList<SettingsGroup>& groups) {
        return bulk::CopySettings(inst->session, {from, to, groups});
    }
    QList<QVariantMap> entries() { return journalEntries(inst->session); }

    std::unique_ptr<TestInstallation> inst;
};

using CopySettingsFlow = OnBothBackends<CopySettingsTest>;

TEST_P(CopySettingsFlow, EachGroupCopiesItsFieldsAndJournalsOnlyTheValuesThatDiffered) {
    // For each group in turn, fields at even positions get equal values in source and target, and
    // fields at odd positions get different ones. That makes the count and order of the entries
    // predictable: in a 6-field group, positions 1, 3 and 5 differ, so 3 entries are expected.
    for (const auto& [group, names] : groupFields()) {
        SCOPED_TRACE(names.toStdString());
        const QStringList fields = names.split(' ');
        // Source values for every field of the group; the target already holds every other one.
        QVariantMap source, target;
        QStringList differing;
        for (int i = 0; i < fields.size(); ++i) {
            source[fields[i]] = sampleValue(inst->session, fields[i], i);
            target[fields[i]] = i % 2 == 0 ? source[fields[i]] : sampleValue(inst->session, fields[i], i + 1);
            if (i % 2 != 0)
                differing << fields[i];
        }
        setUserFields(inst->session, "ADM", source);
        setUserFields(inst->session, "JS", target);
        const QVariantMap mktBefore = userRecord(inst->session, "MKT");
        const QVariantMap jsBefore = userRecord(inst->session, "JS");
        // Empties the journal before each group so that only this copy's entries are read.
        inst->execSql("merge.db", "DELETE FROM %1");

        const bulk::CopySettingsOutcome outcome = copy("ADM", "JS", {group});
        ASSERT_EQ(outcome.status, bulk::CopySettingsOutcome::Copied) << outcome.error.toStdString();
        EXPECT_EQ(outcome.fieldsChanged, differing.size());

        // The target now holds the source's values in the group's fields and nothing else changed.
        QVariantMap expected = jsBefore;
        const QVariantMap adm = userRecord(inst->session, "ADM");
        // Records read back use lower-case field names, so each group field is looked up in lower
        // case.
        for (const QString& f : fields) expected[f.toLower()] = adm.value(f.toLower());
        // An Envelope copy also brings the return address, rewritten by ReturnAddressLines, even
        // though that field is not in the group's list.
        if (group == SettingsGroup::Envelope)
            expected["returnaddress"] = bulk::ReturnAddressLines(adm.value("returnaddress").toString());
        EXPECT_EQ(userRecord(inst->session, "JS"), expected);
        EXPECT_EQ(userRecord(inst->session, "MKT"), mktBefore);

        QStringList journaled;
        // Every entry must name JS as its key, carry table number 12 and action 0, and together
        // the fields must come in copying order.
        for (const QVariantMap& e : entries()) {
            EXPECT_EQ(e.value("recno").toString(), "JS");
            EXPECT_EQ(e.value("database").toInt(), 12);
            EXPECT_EQ(e.value("action").toInt(), 0);
            journaled << e.value("fieldname").toString();
        }
        EXPECT_EQ(journaled, differing) << "one entry per differing field, in copying order";
    }
}

TEST_P(CopySettingsFlow, EntriesCarryTheValuesAsTheJournalWritesThem) {
    // Integers are written as plain digits and logicals as "True". The date-time is only required
    // to have an entry. "Tel" against "tel" shows that texts differing only in case are still
    // copied and journaled.
    setUserFields(inst->session, "ADM",
                  {{"comport", 3}, {"Carrier1Name", "Tel"}, {"WinFaxDateDefault", 45000.5}, {"DupCheck", true}});
    setUserFields(inst->session, "JS",
                  {{"comport", 1}, {"Carrier1Name", "tel"}, {"WinFaxDateDefault", 0.0}, {"DupCheck", false}});
    ASSERT_EQ(copy("ADM", "JS", {SettingsGroup::Phone, SettingsGroup::WinFax, SettingsGroup::Duplicates}).status,
              bulk::CopySettingsOutcome::Copied);
    QMap<QString, QString> to;
    for (const QVariantMap& e : entries()) to.insert(e.value("fieldname").toString(), e.value("to").toString());
    EXPECT_EQ(to.value("comport"), "3");
    EXPECT_EQ(to.value("Carrier1Name"), "Tel") << "text compares with case";
    EXPECT_EQ(to.value("DupCheck"), "True");
    EXPECT_TRUE(to.contains("WinFaxDateDefault"));
}

TEST_P(CopySettingsFlow, BlankSourceWritesNothingOverZeroFalseOrEmptyButClearsOtherValues) {
    // ADM's Alarm and WinFax fields are blank. JS holds each type's empty value (false, null text
    // or 0), which a blank source leaves alone with no entry. MKT holds set values, which the copy
    // clears, with one entry each.
    QVariantMap blank, zeros, values;
    tables::Table users("QUILLDB", "USERPREF.DB", QString(), inst->session);
    users.Open();
    for (const QString& f : fieldsOf(SettingsGroup::Alarm) + fieldsOf(SettingsGroup::WinFax)) {
        blank[f] = QVariant();
        switch (users.FieldByName(f).DataType()) {
            case tables::FieldType::Logical:
                zeros[f] = false;
                values[f] = true;
                break;
            case tables::FieldType::Alpha:
                zeros[f] = QVariant();
                values[f] = "text";
                break;
            default:
                zeros[f] = 0;
                values[f] = 7;
        }
    }
    users.Close();
    setUserFields(inst->session, "ADM", blank);
    setUserFields(inst->session, "JS", zeros);
    setUserFields(inst->session, "MKT", values);
    const QVariantMap jsBefore = userRecord(inst->session, "JS");

    ASSERT_EQ(copy("ADM", "JS", {SettingsGroup::Alarm, SettingsGroup::WinFax}).status,
              bulk::CopySettingsOutcome::Copied);
    // Copying blanks over empty values must leave JS's record exactly as it was and write no
    // entry.
    EXPECT_EQ(userRecord(inst->session, "JS"), jsBefore);
    EXPECT_TRUE(entries().isEmpty());

    ASSERT_EQ(copy("ADM", "MKT", {SettingsGroup::Alarm, SettingsGroup::WinFax}).status,
              bulk::CopySettingsOutcome::Copied);
    // values has one key per field of both groups, all of them set in MKT, so each field yields
    // exactly one entry.
    EXPECT_EQ(entries().size(), values.size()) << "every set value was cleared, and journaled";
    const QVariantMap mkt = userRecord(inst->session, "MKT");
    EXPECT_EQ(mkt.value("alarmcall").toInt(), 0);
    EXPECT_FALSE(mkt.value("alarmenabled").toBool());
    EXPECT_TRUE(mkt.value("alarmwav").toString().isEmpty());
}

TEST_P(CopySettingsFlow, ReturnAddressArrivesLineByLineWithCrLfAndNoEntry) {
    // Line ends of any kind in the source, here a \n and a \r, become CRLF, and a final CRLF is
    // added. The field is written without a journal entry.
    setUserFields(inst->session, "ADM", {{"ReturnAddress", "Quill & Co\n12 Main St\rSpringfield"}});
    setUserFields(inst->session, "JS", {{"ReturnAddress", "Old"}});
    ASSERT_EQ(copy("ADM", "JS", {SettingsGroup::Envelope}).status, bulk::CopySettingsOutcome::Copied);
    EXPECT_EQ(userRecord(inst->session, "JS").value("returnaddress").toString(),
              "Quill & Co\r\n12 Main St\r\nSpringfield\r\n");
    for (const QVariantMap& e : entries()) EXPECT_NE(e.value("fieldname").toString().toLower(), "returnaddress");

    struct Case {
        QString text, lines;
    };
    // Empty stays empty, and a text that already ends in CRLF is kept as it is. A lone \n becomes
    // one CRLF. An empty line between two others is kept, so "a\n\nb" gives three CRLF-ended
    // lines.
    for (const Case& c : QList<Case>{
             {"", ""}, {"a", "a\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"\n", "\r\n"}, {"a\n\nb", "a\r\n\r\nb\r\n"}})
        EXPECT_EQ(bulk::ReturnAddressLines(c.text), c.lines) << c.text.toStdString();
}

TEST_P(CopySettingsFlow, PermissionsCopyTheLogicalFieldsWhereBothRowsExist) {
    // JS lacks its row of the second database, so only the first is copied and no row is made.
    const QStringList databases = fieldValues(inst->session, "DATABASE.DB", "DB");
    ASSERT_EQ(databases.size(), 2);
    tables::Table perm("QUILLDB", "PERM.DB", QString(), inst->session);
    tables::Table source("QUILLDB", "PERM.DB", QString(), inst->session);
    perm.Open();
    source.Open();
    // Deleting JS's row for the second database leaves only the first database with rows for both
    // users.
    ASSERT_TRUE(perm.FindKey({databases[1], "JS"}));
    perm.Delete();
    ASSERT_TRUE(source.FindKey({databases[0], "ADM"}));
    ASSERT_TRUE(perm.FindKey({databases[0], "JS"}));
    // Flipping Access and CatTab guarantees that at least two logical fields differ from ADM's
    // row, whatever the sample held.
    perm.Edit();
    perm.FieldByName("Access").SetAsBoolean(!source.FieldByName("Access").AsBoolean());
    perm.FieldByName("CatTab").SetAsBoolean(!source.FieldByName("CatTab").AsBoolean());
    perm.Post();
    QStringList differing;  // logical fields, in field order, where JS's row differs from ADM's
    QStringList values;
    // Index i names the same field in both cursors because both are open on PERM.DB. Only logical
    // fields count, in field order, and ADM's value is kept as text, as the entry is expected to
    // show it.
    for (int i = 0; i < perm.FieldCount(); ++i) {
        if (perm.Fields(i).DataType() != tables::FieldType::Logical ||
            perm.Fields(i).AsBoolean() == source.Fields(i).AsBoolean())
            continue;
        differing << perm.Fields(i).FieldName();
        values << source.Fields(i).AsString();
    }
    // The row's twinfoldno is the key its journal entries must carry; they must also carry table
    // number 10 and the first database.
    const QString twinfoldno = perm.FieldByName("twinfoldno").AsString();
    perm.Close();
    source.Close();
    const QList<QVariantMap> permBefore = readTable(inst->session, "PERM.DB");

    const bulk::CopySettingsOutcome outcome = copy("ADM", "JS", {SettingsGroup::Permissions});
    ASSERT_EQ(outcome.status, bulk::CopySettingsOutcome::Copied) << outcome.error.toStdString();
    // permissionRows is 1 because the second database has no JS row and no row is made for it.
    EXPECT_EQ(outcome.permissionRows, 1);

    QStringList journaled, journaledValues;
    for (const QVariantMap& e : entries()) {
        EXPECT_EQ(e.value("database").toInt(), 10);
        EXPECT_EQ(e.value("recno").toString(), twinfoldno);
        EXPECT_EQ(e.value("db").toString(), databases[0]);
        journaled << e.value("fieldname").toString();
        journaledValues << e.value("to").toString();
    }
    EXPECT_EQ(journaled, differing);
    EXPECT_EQ(journaledValues, values);
    const QList<QVariantMap> permAfter = readTable(inst->session, "PERM.DB");
    ASSERT_EQ(permAfter.size(), permBefore.size()) << "no row was made";
    QVariantMap adm;
    for (const QVariantMap& row : permAfter)
        if (row.value("who") == "ADM" && row.value("db") == databases[0])
            adm = row;
    // Every row except JS's first-database row must be unchanged. In that row, each field that
    // differed must now equal ADM's.
    for (int i = 0; i < permAfter.size(); ++i) {
        if (permAfter[i].value("who") != "JS" || permAfter[i].value("db") != databases[0]) {
            EXPECT_EQ(permAfter[i], permBefore[i]);
            continue;
        }
        for (const QString& f : differing)
            EXPECT_EQ(permAfter[i].value(f.toLower()).toBool(), adm.value(f.toLower()).toBool()) << f.toStdString();
    }
}

TEST_P(CopySettingsFlow, SameUserMissingUserAndNoGroupWriteNothing) {
    // Each of these returns its own status and stores nothing: copying to oneself, naming a user
    // that does not exist as target or as source, and an empty group list. missingUser names the
    // absent user in either role.
    const QList<QVariantMap> before = readTable(inst->session, "USERPREF.DB");
    EXPECT_EQ(copy("JS", "JS", bulk::AllSettingsGroups()).status, bulk::CopySettingsOutcome::SameUser);
    const bulk::CopySettingsOutcome missing = copy("ADM", "ZZ", bulk::AllSettingsGroups());
    EXPECT_EQ(missing.status, bulk::CopySettingsOutcome::UserNotFound);
    EXPECT_EQ(missing.missingUser, "ZZ");
    EXPECT_EQ(bulk::UserNotFoundText("ZZ"), "Error ... could not locate user \"ZZ\"");
    EXPECT_EQ(copy("ZZ", "ADM", bulk::AllSettingsGroups()).missingUser, "ZZ");
    EXPECT_EQ(copy("ADM", "JS", {}).status, bulk::CopySettingsOutcome::NothingCopied);
    EXPECT_EQ(readTable(inst->session, "USERPREF.DB"), before);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_P(CopySettingsFlow, TwoCopiesInARowChangeBothTargets) {
    // Copying to two targets one after the other gives each of them ADM's values. Entries for
    // table 12 name both targets, so the first copy leaves nothing that blocks the second.
    setUserFields(inst->session, "ADM", {{"DupCheck", true}, {"DupCompany", true}, {"WPPath", "/opt/wp"}});
    for (const QString who : {"JS", "MKT"})
        setUserFields(inst->session, who, {{"DupCheck", false}, {"DupCompany", false}, {"WPPath", "x"}});
    for (const QString who : {"JS", "MKT"})
        ASSERT_EQ(copy("ADM", who, bulk::AllSettingsGroups()).status, bulk::CopySettingsOutcome::Copied);
    for (const QString who : {"JS", "MKT"}) {
        const QVariantMap user = userRecord(inst->session, who);
        EXPECT_TRUE(user.value("dupcheck").toBool());
        EXPECT_TRUE(user.value("dupcompany").toBool());
        EXPECT_EQ(user.value("wppath").toString(), "/opt/wp");
    }
    QSet<QString> targets;
    for (const QVariantMap& e : entries())
        if (e.value("database").toInt() == 12)
            targets.insert(e.value("recno").toString());
    EXPECT_EQ(targets, (QSet<QString>{"JS", "MKT"}));
}

TEST_P(CopySettingsFlow, TargetThatCannotBeStoredLeavesNoEntriesForIt) {
    setUserFields(inst->session, "ADM", {{"DupCheck", true}});
    setUserFields(inst->session, "JS", {{"DupCheck", false}});
    // Updates of JS's USERPREF.DB record now fail, so the copy fails at the user record.
    // Permissions are stored first, so their entries remain. fieldsChanged counts only what was
    // stored, matching the entries left, and the in-progress guard must be cleared.
    inst->refuseWrites("USERPREF.DB", "UPDATE", "OLD.\"Who\" = 'JS'");
    const QList<QVariantMap> permBefore = readTable(inst->session, "PERM.DB");
    const bulk::CopySettingsOutcome outcome =
        copy("ADM", "JS", {SettingsGroup::Permissions, SettingsGroup::Duplicates});
    EXPECT_EQ(outcome.status, bulk::CopySettingsOutcome::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(userRecord(inst->session, "JS").value("dupcheck").toBool());
    // The permission rows were stored before, with their entries; the user record has none.
    for (const QVariantMap& e : entries()) EXPECT_EQ(e.value("database").toInt(), 10);
    EXPECT_EQ(outcome.fieldsChanged, entries().size());
    EXPECT_FALSE(bulk::CopyInProgress());
}

TEST_P(CopySettingsFlow, LockedTargetRecordFailsAndClearsTheGuard) {
    // A second session holding JS in edit state stands for another workstation. The copy must fail
    // with an error mentioning "locked" and clear its in-progress guard, then succeed once the
    // hold is cancelled.
    tables::Session other;
    quillsim::OpenSession(inst->root, other);
    tables::Table held("QUILLDB", "USERPREF.DB", QString(), other);
    held.Open();
    ASSERT_TRUE(held.FindKey({"JS"}));
    held.Edit();  // another workstation is editing JS
    const bulk::CopySettingsOutcome outcome = copy("ADM", "JS", {SettingsGroup::Duplicates});
    EXPECT_EQ(outcome.status, bulk::CopySettingsOutcome::Failed);
    EXPECT_TRUE(outcome.error.contains("locked", Qt::CaseInsensitive)) << outcome.error.toStdString();
    EXPECT_FALSE(bulk::CopyInProgress());
    held.Cancel();
    EXPECT_EQ(copy("ADM", "JS", {SettingsGroup::Duplicates}).status, bulk::CopySettingsOutcome::Copied);
}

}  // namespace

// Runs every CopySettingsFlow test once on each backend that OnBothBackends provides.
INSTANTIATE_ON_BOTH_BACKENDS(CopySettingsFlow);
