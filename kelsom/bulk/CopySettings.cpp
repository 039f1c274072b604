#include "CopySettings.h"

#include <QRegularExpression>

#include "common/ErrorText.h"
#include "common/Journal.h"
#include "common/JournaledChange.h"
#include "tables/Table.h"

namespace bulk {

namespace {

const QString kAlias = QStringLiteral("QUILLDB");

enum class Kind { Text, Logical, Integer, DateTime };

struct GroupFields {
    SettingsGroup group;
    QList<QPair<const char*, Kind>> fields;  // in copying order, named as they are journaled
};

constexpr Kind T = Kind::Text;
constexpr Kind L = Kind::Logical;
constexpr Kind I = Kind::Integer;
constexpr Kind D = Kind::DateTime;

// The USERPREF.DB groups in copying order. The envelope group's return address comes before its
// fields and is handled apart (see copyReturnAddress).
const QList<GroupFields>& userGroups() {
    static const QList<GroupFields> groups{
        {SettingsGroup::Phone,
         {{"comport", I},        {"dialmethod", I},     {"dialspeed", I},      {"Carrier1Name", T},
          {"Carrier1Prefix", T}, {"Carrier1Suffix", T}, {"Carrier2Name", T},   {"Carrier2Prefix", T},
          {"Carrier2Suffix", T}, {"Carrier3Name", T},   {"Carrier3Prefix", T}, {"Carrier3Suffix", T},
          {"Carrier4Name", T},   {"Carrier4Prefix", T}, {"Carrier4Suffix", T}, {"Carrier5Name", T},
          {"Carrier5Prefix", T}, {"Carrier5Suffix", T}, {"Intndefault", I},    {"LDdefault", I},
          {"LocalDefault", I}}},
        {SettingsGroup::DataEntry,
         {{"AutoNameCap", L},
          {"AutoCompanyCap", L},
          {"AutoAddressCap", L},
          {"AutoCityCap", L},
          {"AutoStateCap", L},
          {"AutoCountryCap", L},
          {"AutoTitleCap", L},
          {"AutoZipCap", L},
          {"PromptForCopy", L},
          {"UseAddDefaults", L},
          {"DefCompany", T},
          {"DefAddress1", T},
          {"DefAddress2", T},
          {"DefCity", T},
          {"DefState", T},
          {"DefZip", T},
          {"DefCountry", T},
          {"DefTitle", T},
          {"UseEnter", L}}},
        {SettingsGroup::WordProcessing, {{"WordProc", I}, {"WPPath", T}}},
        {SettingsGroup::Envelope,
         {{"EnvelopeSize", I},
          {"EnvelopeOrient", I},
          {"EnvFontName", T},
          {"EnvFontSize", I},
          {"EnvFontColor", I},
          {"EnvFontStyle", I}}},
        {SettingsGroup::Report, {{"RepFontName", T}, {"RepFontSize", I}, {"RepFontStyle", I}, {"RepFontColor", I}}},
        {SettingsGroup::Alarm,
         {{"AlarmCall", I},
          {"AlarmMeeting", I},
          {"AlarmTodo", I},
          {"DurationCall", I},
          {"DurationMeeting", I},
          {"DurationTodo", I},
          {"AlarmEnabled", L},
          {"AlarmRepeat", L},
          {"AlarmWav", T}}},
        {SettingsGroup::WinFax,
         {{"WinFaxDateDefault", D},
          {"WinFaxTimeDefault", D},
          {"WinFaxPath", T},
          {"WinFaxPrinter", T},
          {"WinFaxUseAttach", L},
          {"WinFaxAttach", T},
          {"WinFaxUseCover", L},
          {"WinFaxCover", T},
          {"WinFaxKey", T},
          {"WinFaxBilling", T},
          {"WinFaxCoverMemo", T},
          {"WinFaxResolution", T},
          {"WinFaxShowPreview", L}}},
        {SettingsGroup::CoStar,
         {{"CoStarProgram", T},
          {"CoStarPathname", T},
          {"CoStarLabelFile", T},
          {"CoStarTemplateName", T},
          {"CoStarHide", L},
          {"CoStarHistory", L}}},
        {SettingsGroup::Email,
         {{"EmailPopServer", T},
          {"EmailPopMailbox", T},
          {"EmailPopDialup", T},
          {"EmailPopLogfile", T},
          {"EmailPopAttachments", T},
          {"EmailPopDelete", L},
          {"EmailPopDetails", L},
          {"EmailMAPI", L},
          {"EmailSMTP", T},
          {"EmailName", T},
          {"EmailEncoding", T},
          {"EmailCharSet", T}}},
        {SettingsGroup::Duplicates,
         {{"DupCheck", L},
          {"DupCompany", L},
          {"DupAddress", L},
          {"DupIgnoreNum", L},
          {"DupIgnorePunct", L},
          {"DupWhileEditing", L}}},
    };
    return groups;
}

bool g_copyInProgress = false;

class CopyGuard {
public:
    CopyGuard() { g_copyInProgress = true; }
    ~CopyGuard() { g_copyInProgress = false; }
    CopyGuard(const CopyGuard&) = delete;
    CopyGuard& operator=(const CopyGuard&) = delete;
};

// Sets the target field to the source value when the two differ, both read in the given kind (a blank
// field reads as 0, false or empty text, so a blank source never overwrites 0, false or empty text).
// True when the two differ; the target is set unless it is only a preview (write false).
bool xfer(tables::Field& source, tables::Field& target, Kind kind, bool write = true) {
    switch (kind) {
        case Kind::Text:
            if (source.AsString() == target.AsString())
                return false;
            if (write)
                target.SetAsString(source.AsString());
            return true;
        case Kind::Logical:
            if (source.AsBoolean() == target.AsBoolean())
                return false;
            if (write)
                target.SetAsBoolean(source.AsBoolean());
            return true;
        case Kind::Integer:
            if (source.AsInteger() == target.AsInteger())
                return false;
            if (write)
                target.SetAsInteger(source.AsInteger());
            return true;
        case Kind::DateTime:
            if (source.AsDateTime() == target.AsDateTime())
                return false;
            if (write)
                target.SetAsDateTime(source.AsDateTime());
            return true;
    }
    return false;
}

// Every logical field of the source user's PERM.DB row, by position, onto the target user's row, in
// every database where both rows exist; no row is made. Each row is stored with its entries as it is
// done. A preview (dryRun) only counts.
void copyPermfields(tables::Session& session, const QString& fromUser, const QString& toUser, bool dryRun,
                    CopySettingsOutcome& outcome) {
    tables::Table tblPermFrom(kAlias, QStringLiteral("PERM.DB"), QString(), session);
    tables::Table tblPermTo(kAlias, QStringLiteral("PERM.DB"), QString(), session);
    tables::Table tblDB(kAlias, QStringLiteral("DATABASE.DB"), QString(), session);
    tblPermFrom.Open();
    tblPermTo.Open();
    tblDB.Open();
    tables::Field& code = tblDB.FieldByName(QStringLiteral("DB"));
    for (tblDB.First(); !tblDB.Eof(); tblDB.Next()) {
        const QString db = code.AsString();
        if (!tblPermFrom.FindKey({db, fromUser}) || !tblPermTo.FindKey({db, toUser}))
            continue;
        if (!dryRun)
            tblPermTo.Edit();
        QStringList changed;
        for (int i = 0; i < tblPermTo.FieldCount(); ++i) {
            tables::Field& target = tblPermTo.Fields(i);
            if (target.DataType() != tables::FieldType::Logical)
                continue;
            if (xfer(tblPermFrom.Fields(i), target, Kind::Logical, !dryRun))
                changed.append(target.FieldName());
        }
        if (!dryRun)
            PostJournaled(tblPermTo, changed);
        ++outcome.permissionRows;
        outcome.permissionFields += int(changed.size());
        outcome.fieldsChanged += int(changed.size());
    }
    tblDB.Close();
    tblPermFrom.Close();
    tblPermTo.Close();
}

}  // namespace

QList<SettingsGroup> AllSettingsGroups() {
    return {SettingsGroup::Permissions, SettingsGroup::Phone,  SettingsGroup::DataEntry, SettingsGroup::WordProcessing,
            SettingsGroup::Envelope,    SettingsGroup::Report, SettingsGroup::Alarm,     SettingsGroup::WinFax,
            SettingsGroup::CoStar,      SettingsGroup::Email,  SettingsGroup::Duplicates};
}

QString SettingsGroupCaption(SettingsGroup group) {
    switch (group) {
        case SettingsGroup::Permissions:
            return QStringLiteral("Permissions");
        case SettingsGroup::Phone:
            return QStringLiteral("Phone settings");
        case SettingsGroup::DataEntry:
            return QStringLiteral("Data entry settings");
        case SettingsGroup::WordProcessing:
            return QStringLiteral("Word Processing settings");
        case SettingsGroup::Envelope:
            return QStringLiteral("Envelope defaults");
        case SettingsGroup::Report:
            return QStringLiteral("Report font defaults");
        case SettingsGroup::Alarm:
            return QStringLiteral("Alarm/duration defaults");
        case SettingsGroup::WinFax:
            return QStringLiteral("WinFax settings");
        case SettingsGroup::CoStar:
            return QStringLiteral("CoStar Printer settings");
        case SettingsGroup::Email:
            return QStringLiteral("Email settings");
        case SettingsGroup::Duplicates:
            return QStringLiteral("Duplicate checking settings");
    }
    return QString();
}

bool CopyInProgress() {
    return g_copyInProgress;
}

QString CopiedText(const QString& fromUser, const QString& toUser) {
    return QStringLiteral("Fields copied from user \"%1\" to \"%2\"").arg(fromUser, toUser);
}

QString UserNotFoundText(const QString& userId) {
    return QStringLiteral("Error ... could not locate user \"%1\"").arg(userId);
}

QString ReturnAddressLines(const QString& text) {
    if (text.isEmpty())
        return QString();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    if (lines.last().isEmpty())
        lines.removeLast();  // a final line break ends the last line
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

CopySettingsOutcome CopySettings(tables::Session& session, const CopySettingsRequest& request) {
    CopySettingsOutcome outcome;
    if (g_copyInProgress) {
        outcome.status = CopySettingsOutcome::Busy;
        return outcome;
    }
    if (request.fromUser == request.toUser) {
        outcome.status = CopySettingsOutcome::SameUser;
        return outcome;
    }
    CopyGuard guard;
    try {
        tables::Table tblUserFrom(kAlias, QStringLiteral("USERPREF.DB"), QString(), session);
        tables::Table tblUserTo(kAlias, QStringLiteral("USERPREF.DB"), QString(), session);
        tblUserFrom.Open();
        tblUserTo.Open();
        for (auto [table, user] : {std::pair{&tblUserFrom, request.fromUser}, std::pair{&tblUserTo, request.toUser}}) {
            if (!table->FindKey({user})) {
                outcome.status = CopySettingsOutcome::UserNotFound;
                outcome.missingUser = user;
                return outcome;
            }
        }

        const auto chosen = [&](SettingsGroup group) { return request.groups.contains(group); };
        bool anyGroup = false;
        if (chosen(SettingsGroup::Permissions)) {
            anyGroup = true;
            copyPermfields(session, request.fromUser, request.toUser, request.dryRun, outcome);
        }

        const bool write = !request.dryRun;
        if (write)
            tblUserTo.Edit();
        QStringList changed;
        for (const GroupFields& group : userGroups()) {
            if (!chosen(group.group))
                continue;
            anyGroup = true;
            if (group.group == SettingsGroup::Envelope) {
                // Replaced as lines without comparing, and never journaled.
                const QString name = QStringLiteral("ReturnAddress");
                if (write)
                    tblUserTo.FieldByName(name).SetAsString(
                        ReturnAddressLines(tblUserFrom.FieldByName(name).AsString()));
            }
            for (const auto& [name, kind] : group.fields) {
                const QString fieldName = QLatin1String(name);
                if (xfer(tblUserFrom.FieldByName(fieldName), tblUserTo.FieldByName(fieldName), kind, write))
                    changed.append(fieldName);
            }
        }
        if (write)
            PostJournaled(tblUserTo, changed);
        outcome.userStored = true;
        outcome.fieldsChanged += int(changed.size());
        outcome.status = anyGroup ? CopySettingsOutcome::Copied : CopySettingsOutcome::NothingCopied;
    } catch (const std::exception& error) {
        outcome.status = CopySettingsOutcome::Failed;
        outcome.error = ErrorText(error);
        outcome.heldElsewhere = IsHeldElsewhere(error);
    }
    return outcome;
}

}  // namespace bulk
