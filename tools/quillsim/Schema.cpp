/*
 * Builds every table definition of the simulated data directory and turns each one into SQL text.
 * Small helpers pair a field name with its declared type, and one builder per table appends the
 * fields in file order and sets the file name, SQL name, key and protection. TableDefs() calls the
 * builders once into a function-local static list that every lookup reads, so the references and
 * pointers it hands out stay valid for the whole run. The TableDef methods render the same field
 * list as CREATE and INSERT text for a local file (quoted names, ? markers) or a server schema
 * (server types, $n markers), always in field order.
 */
#include "Schema.h"

#include "tables/Connection.h"
#include "tables/ServerCursor.h"

namespace quillsim {

namespace {

// Each helper returns a FieldDef whose type is one declared SQL type string; alpha bakes its width
// into the text, so alpha("Who", 3) gives "VARCHAR(3)", which serverCreateStatement later hands to
// tables::typeOfDeclared to recover a type and size.
FieldDef alpha(const QString& name, int width) {
    return {name, QStringLiteral("VARCHAR(%1)").arg(width)};
}
FieldDef logical(const QString& name) {
    return {name, QStringLiteral("LOGICAL")};
}
FieldDef shortInt(const QString& name) {
    return {name, QStringLiteral("SHORTINT")};
}
FieldDef integer(const QString& name) {
    return {name, QStringLiteral("INTEGER")};
}
FieldDef number(const QString& name) {
    return {name, QStringLiteral("DOUBLE")};
}
FieldDef money(const QString& name) {
    return {name, QStringLiteral("MONEY")};
}
FieldDef date(const QString& name) {
    return {name, QStringLiteral("DATE")};
}
FieldDef time(const QString& name) {
    return {name, QStringLiteral("TIME")};
}
FieldDef stamp(const QString& name) {
    return {name, QStringLiteral("TIMESTAMP")};
}
FieldDef memo(const QString& name) {
    return {name, QStringLiteral("TEXT")};
}

// Appends one field per name, in the list's order and all of one type, so a run's position in the
// table follows its position in the name list.
void addAll(QList<FieldDef>& fields, const QStringList& names, FieldDef (*make)(const QString&)) {
    for (const QString& name : names) fields.append(make(name));
}

// Works on a copy because QString::replace edits in place; each embedded double quote is doubled
// before wrapping, so a"b becomes "a""b".
QString quoted(const QString& identifier) {
    QString text = identifier;
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// USERPREF.DB: one record per user. The display and follow-up preferences come first, then the
// system run, the return address and the preference groups in the order the settings copy uses.
TableDef userPref() {
    // The key is Who alone, so the local table holds one record per user; protection keeps its
    // default, Primary.
    TableDef t{QStringLiteral("USERPREF.DB"), QStringLiteral("USERPREF"), {}, {QStringLiteral("Who")}};
    auto& f = t.fields;
    f << alpha("Who", 3) << alpha("FullName", 20) << alpha("password", 15) << logical("SuperUser")
      << alpha("LogInMachineName", 30) << alpha("Department", 20) << alpha("Extension", 6);
    addAll(f, {"showhint", "Qanimation", "ViewStatus", "ViewButtons"}, logical);
    addAll(f, {"AutoFollowCall", "AutoFollowLtr", "AutoFollowEmail", "AutoFollowEnv", "AutoFollowLabel"}, logical);
    // The system run sits between the follow-up flags and ReturnAddress, so adding or removing a
    // name in SystemFieldNames shifts every later field position of this table.
    addAll(f, SystemFieldNames(), logical);
    f << memo("ReturnAddress");
    // Phone
    addAll(f, {"comport", "dialmethod", "dialspeed"}, integer);
    // Makes Carrier1Name, Carrier1Prefix, Carrier1Suffix through Carrier5Suffix: five groups of
    // three, 15 fields.
    for (int carrier = 1; carrier <= 5; ++carrier) {
        const QString prefix = QStringLiteral("Carrier%1").arg(carrier);
        f << alpha(prefix + "Name", 20) << alpha(prefix + "Prefix", 10) << alpha(prefix + "Suffix", 10);
    }
    addAll(f, {"Intndefault", "LDdefault", "LocalDefault"}, integer);
    // Data entry
    addAll(f,
           {"AutoNameCap", "AutoCompanyCap", "AutoAddressCap", "AutoCityCap", "AutoStateCap", "AutoCountryCap",
            "AutoTitleCap", "AutoZipCap", "PromptForCopy", "UseAddDefaults"},
           logical);
    f << alpha("DefCompany", 40) << alpha("DefAddress1", 40) << alpha("DefAddress2", 40) << alpha("DefCity", 25)
      << alpha("DefState", 15) << alpha("DefZip", 10) << alpha("DefCountry", 20) << alpha("DefTitle", 30)
      << logical("UseEnter");
    // Word processing, envelope, report font
    f << integer("WordProc") << alpha("WPPath", 80);
    f << integer("EnvelopeSize") << integer("EnvelopeOrient") << alpha("EnvFontName", 32) << integer("EnvFontSize")
      << integer("EnvFontColor") << integer("EnvFontStyle");
    f << alpha("RepFontName", 32) << integer("RepFontSize") << integer("RepFontStyle") << integer("RepFontColor");
    // Alarms and durations
    addAll(f, {"AlarmCall", "AlarmMeeting", "AlarmTodo", "DurationCall", "DurationMeeting", "DurationTodo"}, integer);
    f << logical("AlarmEnabled") << logical("AlarmRepeat") << alpha("AlarmWav", 80);
    // Fax
    f << stamp("WinFaxDateDefault") << stamp("WinFaxTimeDefault") << alpha("WinFaxPath", 80)
      << alpha("WinFaxPrinter", 40) << logical("WinFaxUseAttach") << alpha("WinFaxAttach", 80)
      << logical("WinFaxUseCover") << alpha("WinFaxCover", 40) << alpha("WinFaxKey", 20) << alpha("WinFaxBilling", 20)
      << alpha("WinFaxCoverMemo", 80) << alpha("WinFaxResolution", 10) << logical("WinFaxShowPreview");
    // Label printer
    f << alpha("CoStarProgram", 80) << alpha("CoStarPathname", 80) << alpha("CoStarLabelFile", 40)
      << alpha("CoStarTemplateName", 40) << logical("CoStarHide") << logical("CoStarHistory");
    // E-mail
    f << alpha("EmailPopServer", 60) << alpha("EmailPopMailbox", 40) << alpha("EmailPopDialup", 40)
      << alpha("EmailPopLogfile", 80) << alpha("EmailPopAttachments", 80) << logical("EmailPopDelete")
      << logical("EmailPopDetails") << logical("EmailMAPI") << alpha("EmailSMTP", 60) << alpha("EmailName", 60)
      << alpha("EmailEncoding", 12) << alpha("EmailCharSet", 20);
    // Duplicate checking
    addAll(f, {"DupCheck", "DupCompany", "DupAddress", "DupIgnoreNum", "DupIgnorePunct", "DupWhileEditing"}, logical);
    // Fields of later host versions that Kelsom does not know.
    f << alpha("LastDB", 8) << shortInt("StartScreen") << memo("Signature") << date("PwdChanged") << money("HourlyRate")
      << stamp("Created");
    return t;
}

TableDef perm() {
    // Composite key DB then Who: one record per user and contact database, with the key columns in
    // that order in both CREATE statements.
    TableDef t{QStringLiteral("PERM.DB"), QStringLiteral("PERM"), {}, {QStringLiteral("DB"), QStringLiteral("Who")}};
    auto& f = t.fields;
    f << alpha("DB", 8) << alpha("Who", 3) << alpha("twinfoldno", 24) << logical("Access");
    // The three runs follow in a fixed order (data rights, tabs, actions), so each name list's
    // order is also field order in PERM.DB.
    addAll(f, DataRightFieldNames(), logical);
    addAll(f, TabFieldNames(), logical);
    addAll(f, ActionFieldNames(), logical);
    f << stamp("Changed") << alpha("ChangedBy", 3);
    return t;
}

TableDef database() {
    TableDef t{QStringLiteral("DATABASE.DB"), QStringLiteral("DATABASE"), {}, {QStringLiteral("DB")}};
    t.fields << alpha("DB", 8) << alpha("Description", 40) << alpha("Folder", 80) << alpha("Owner", 3)
             << date("Created") << logical("ReadOnly") << integer("RecordCount") << memo("Notes");
    return t;
}

TableDef userDb() {
    TableDef t{
        QStringLiteral("USERDB.DB"), QStringLiteral("USERDB"), {}, {QStringLiteral("DB"), QStringLiteral("Who")}};
    auto& f = t.fields;
    f << alpha("DB", 8) << alpha("Who", 3) << alpha("twinfoldno", 24) << integer("ntimes") << date("datelastlogin")
      << time("timelastlogin");
    // Gives FontDataName, FontDataSize, FontDataColor and FontDataStyle, then the same four for
    // Label and Grid: twelve fields.
    for (const char* area : {"Data", "Label", "Grid"}) {
        const QString prefix = QStringLiteral("Font") + QLatin1String(area);
        f << alpha(prefix + "Name", 32) << integer(prefix + "Size") << integer(prefix + "Color")
          << integer(prefix + "Style");
    }
    addAll(f, {"ShowToolbar", "ShowGridLines", "SortByCompany", "ConfirmDelete"}, logical);
    f << alpha("LastRecno", 25) << shortInt("LastTab") << memo("LastFilter") << number("SplitterPos");
    return t;
}

TableDef usersOn() {
    // No key: in a local file this is a plain rowid table, and on a server serverCreateStatement
    // adds the identity column instead.
    TableDef t{QStringLiteral("USERSON.DB"), QStringLiteral("USERSON"), {}, {}};
    t.fields << alpha("Who", 3) << alpha("MachineName", 30) << alpha("DB", 8) << date("LogInDate") << time("LogInTime")
             << alpha("Program", 20);
    return t;
}

TableDef settings() {
    // The fifth initializer sets the protection, so this file takes the installation's other
    // password; journal() does the same.
    TableDef t{QStringLiteral("SETTINGS.DB"), QStringLiteral("SETTINGS"), {}, {}, Protection::Secondary};
    t.fields << alpha("CompanyName", 40) << alpha("SerialNo", 20) << alpha("Version", 10) << shortInt("MaxUsers")
             << logical("ForceOff") << alpha("forceWho", 3) << date("forceDate") << time("forceTime")
             << alpha("forceReason", 100) << integer("forceWarn") << alpha("ForceWav", 255) << logical("ForcePlay")
             << logical("ForceRepeat") << alpha("DateFormat", 12) << stamp("LastBackup") << money("DefaultRate");
    return t;
}

TableDef contact() {
    TableDef t{QStringLiteral("CONTACT.DB"), QStringLiteral("CONTACT"), {}, {QStringLiteral("recno")}};
    t.fields << alpha("recno", 24) << alpha("DB", 8) << alpha("who", 3) << alpha("Company", 40)
             << alpha("FirstName", 20) << alpha("LastName", 25) << alpha("Salutation", 10) << alpha("Title", 30)
             << alpha("Address1", 40) << alpha("Address2", 40) << alpha("City", 25) << alpha("State", 15)
             << alpha("Zip", 10) << alpha("Country", 20) << alpha("Phone", 20) << alpha("Fax", 20)
             << alpha("Mobile", 20) << alpha("Email", 60) << alpha("Category", 15) << date("Created")
             << stamp("LastChanged") << money("Balance") << logical("NoMail") << memo("Notes");
    return t;
}

TableDef event() {
    TableDef t{QStringLiteral("EVENT.DB"), QStringLiteral("EVENT"), {}, {QStringLiteral("erecno")}};
    t.fields << alpha("erecno", 24) << alpha("DB", 8) << alpha("recno", 24) << alpha("who", 3) << shortInt("etype")
             << logical("completed") << date("EventDate") << time("EventTime") << integer("Duration")
             << shortInt("Priority") << alpha("Regarding", 60) << money("Amount") << date("DoneDate")
             << stamp("Created") << memo("Notes");
    return t;
}

TableDef holiday() {
    TableDef t{QStringLiteral("HOLIDAY.DB"), QStringLiteral("HOLIDAY"), {}, {QStringLiteral("twinfoldno")}};
    t.fields << alpha("twinfoldno", 24) << alpha("who", 3) << date("StartDate") << date("EndDate") << number("Days")
             << alpha("Description", 40) << logical("Approved") << alpha("ApprovedBy", 3);
    return t;
}

TableDef steps() {
    TableDef t{QStringLiteral("STEPS.DB"), QStringLiteral("STEPS"), {}, {QStringLiteral("twinfoldno")}};
    t.fields << alpha("twinfoldno", 24) << alpha("PlanName", 30) << shortInt("StepNo") << alpha("who", 3)
             << shortInt("StepKind") << integer("DayOffset") << alpha("Description", 60) << alpha("Template", 80);
    return t;
}

TableDef actions() {
    TableDef t{QStringLiteral("ACTIONS.DB"), QStringLiteral("ACTIONS"), {}, {QStringLiteral("twinfoldno")}};
    t.fields << alpha("twinfoldno", 24) << alpha("who", 3) << alpha("DB", 8) << alpha("recno", 24)
             << alpha("PlanName", 30) << shortInt("StepNo") << date("DueDate") << logical("Done") << date("DoneDate")
             << memo("Notes");
    return t;
}

TableDef inOut() {
    TableDef t{QStringLiteral("INOUT.DB"), QStringLiteral("INOUT"), {}, {}};
    t.fields << alpha("Who", 3) << alpha("Status", 10) << stamp("Since") << date("ReturnDate") << time("ReturnTime")
             << alpha("Message", 60);
    return t;
}

TableDef marks() {
    TableDef t{QStringLiteral("MARKS.DB"), QStringLiteral("MARKS"), {}, {}};
    t.fields << alpha("Who", 3) << alpha("DB", 8) << alpha("recno", 24) << stamp("Marked");
    return t;
}

// The merge add-on's journal: fields in the order the add-on defines, no key (entries in insertion order).
TableDef journal() {
    // Must stay the last builder in TableDefs(), because JournalTableDef() takes the list's last
    // element; file and SQL names are lower-case, and serverName() still yields "merge".
    TableDef t{QStringLiteral("merge.db"), QStringLiteral("merge"), {}, {}, Protection::Secondary};
    t.fields << alpha("recno", 25) << date("dateGMT") << time("time") << alpha("who", 3) << shortInt("database")
             << shortInt("action") << alpha("fieldname", 40) << alpha("to", 255) << memo("memo") << alpha("DB", 8);
    return t;
}

}  // namespace

// Linear scan that returns the first case-blind match, so indexOf("WHO") on USERPREF.DB gives 0.
int TableDef::indexOf(const QString& fieldName) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TableDef::fieldNames() const {
    QStringList names;
    for (const FieldDef& field : fields) names << field.name;
    return names;
}

// Each column is the quoted name, a space and the declared type as written, for example "Who"
// VARCHAR(3).
QString TableDef::createStatement() const {
    QStringList columns;
    for (const FieldDef& field : fields) columns << quoted(field.name) + QLatin1Char(' ') + field.type;
    // The parenthesis opened here is left open; both returns below close it, the keyed one after
    // its PRIMARY KEY clause.
    QString sql = QStringLiteral("CREATE TABLE %1 (%2").arg(quoted(sqlName), columns.join(QStringLiteral(", ")));
    if (key.isEmpty())
        return sql + QLatin1Char(')');
    QStringList keyColumns;
    for (const QString& name : key) keyColumns << quoted(name);
    // For PERM.DB this ends with , PRIMARY KEY ("DB", "Who")) WITHOUT ROWID, so keyed tables are
    // stored by their key rather than a rowid.
    return sql + QStringLiteral(", PRIMARY KEY (%1)) WITHOUT ROWID").arg(keyColumns.join(QStringLiteral(", ")));
}

QString TableDef::serverName() const {
    // Takes the text before the first dot and lower-cases it: "USERPREF.DB" gives "userpref",
    // "merge.db" gives "merge".
    return fileName.section(QLatin1Char('.'), 0, 0).toLower();
}

QString TableDef::serverCreateStatement(const QString& schema) const {
    QStringList columns;
    for (const FieldDef& field : fields) {
        int size = 0;
        // The declared type string is mapped to a tables::FieldType, with size filled in from a
        // VARCHAR width; the pair picks the server column type.
        const tables::FieldType type = tables::typeOfDeclared(field.type, &size);
        columns << tables::quoteName(field.name) + QLatin1Char(' ') + tables::ServerColumnType(type, size);
    }
    if (key.isEmpty()) {
        // The generated column is not in fields, so serverInsertStatement never names it and the
        // server fills it on each insert.
        columns << tables::quoteName(QString::fromLatin1(tables::kServerRowColumn)) +
                       QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    } else {
        QStringList keyColumns;
        for (const QString& name : key) keyColumns << tables::quoteName(name);
        // A keyed table's primary key is added as a table constraint after the last column, in key
        // order.
        columns << QStringLiteral("PRIMARY KEY (%1)").arg(keyColumns.join(QStringLiteral(", ")));
    }
    return QStringLiteral("CREATE TABLE %1.%2 (%3)")
        .arg(tables::quoteName(schema), tables::quoteName(serverName()), columns.join(QStringLiteral(", ")));
}

QString TableDef::serverInsertStatement(const QString& schema) const {
    QStringList columns, marks;
    for (int i = 0; i < fields.size(); ++i) {
        columns << tables::quoteName(fields[i].name);
        // Markers are numbered from 1, matching the order in which TableWriter::write appends one
        // value per field.
        marks << QStringLiteral("$%1").arg(i + 1);
    }
    return QStringLiteral("INSERT INTO %1.%2 (%3) VALUES (%4)")
        .arg(tables::quoteName(schema), tables::quoteName(serverName()), columns.join(QStringLiteral(", ")),
             marks.join(QStringLiteral(", ")));
}

QString TableDef::insertStatement() const {
    QStringList columns, marks;
    for (const FieldDef& field : fields) {
        columns << quoted(field.name);
        // One positional marker per field; the writer binds them by index i + 1, so field order is
        // binding order.
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoted(sqlName), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// A function-local static is built once on first call and lives for the whole run, so the returned
// reference stays valid.
const QStringList& ActionFieldNames() {
    // One field per item of the action list, in the list's order.
    static const QStringList names = {
        "ActBrowse",      "ActEmail",           "ActQuickLetterEdit", "ActEnvelope",
        "ActExport",      "ActFilter",          "ActGraphs",          "ActImport",
        "ActMailMerge",   "ActLabels",          "ActPlanRun",         "ActPlanSchedule",
        "ActDial",        "ActCallsReceive",    "ActPrintContact",    "ActProfile",
        "ActQuickLetter", "ActReports",         "ActAllContacts",     "ActSetupCategories",
        "ActSetupDates",  "ActSetupPaths",      "ActSetupNumeric",    "ActSetupStrings",
        "ActSetupTabs",   "ActSetupDateFields", "ActSetupScreen"};
    return names;
}

const QStringList& SystemFieldNames() {
    // One field per item of the system list, in the list's order. The host application's own
    // definitions spell a few with a capital "Sys"; the run is found by a case-blind prefix.
    static const QStringList names = {
        "sysBroadcast",   "sysQuickView",      "sysCalendar",       "sysCalendarOthers", "sysCoStarEdit",
        "sysCoStarPrint", "sysDBCreate",       "sysDBDelete",       "sysEmailReceive",   "sysEmailTemplates",
        "sysEquipment",   "sysFilterEdit",     "sysEvents",         "sysEventsAllDB",    "sysEventsAll",
        "sysEventsCalls", "sysEventsLetters",  "sysEventsMeetings", "sysEventsQuotes",   "sysEventsSales",
        "sysEventsTodos", "SysHoliday",        "sysInOut",          "sysInOutEdit",      "sysInternet",
        "sysInterOffice", "sysInterOfficeAll", "sysMarketingPlans", "sysPasswordChange", "sysPhoneMsg",
        "sysPhoneMsgAll", "sysQuickEntryEdit", "sysQuickEntry",     "sysReportAllDB",    "sysSearch",
        "sysSearchDates", "sysSearchEmail",    "sysSearchPhone",    "sysTransfer",       "SYSWhosOn",
        "sysLastUsed",    "sysLastUsedAll",    "sysSetupDup",       "sysSetupAlarms",    "sysSetupAddress",
        "sysSetupIntl",   "sysSetupDialer",    "sysSetupWinfax",    "sysSetupWP"};
    return names;
}

// Eight kinds with four rights each, always in visible, add, change, delete order.
const QStringList& DataRightFieldNames() {
    static const QStringList names = {
        "CVisible", "Cadd", "Cchange", "Cdelete", "NVisible", "Nadd", "Nchange", "Ndelete",
        "Pvisible", "Padd", "Pchange", "Pdelete", "Lvisible", "Ladd", "Lchange", "Ldelete",
        "Mvisible", "Madd", "Mchange", "Mdelete", "Tvisible", "Tadd", "Tchange", "Tdelete",
        "Qvisible", "Qadd", "Qchange", "Qdelete", "Svisible", "Sadd", "Schange", "Sdelete"};
    return names;
}

const QStringList& TabFieldNames() {
    static const QStringList names = {"CatTab", "PhoneTab", "EmailTab", "DescTab", "AddrTab",  "Tab1",    "Tab2",
                                      "Tab3",   "SummTab",  "EventTab", "PlanTab", "DatesTab", "CountTab"};
    return names;
}

const QList<TableDef>& TableDefs() {
    // This order is creation order and also FindTableDef's search order; journal() must stay last
    // for JournalTableDef().
    static const QList<TableDef> defs = {userPref(), perm(),    database(), userDb(),  usersOn(),
                                         settings(), contact(), event(),    holiday(), steps(),
                                         actions(),  inOut(),   marks(),    journal()};
    return defs;
}

const TableDef& JournalTableDef() {
    return TableDefs().last();
}

const TableDef* FindTableDef(const QString& name) {
    for (const TableDef& def : TableDefs()) {
        // Drops the last three characters, ".DB" or ".db", so "USERPREF.DB" also answers to
        // "userpref" and "merge.db" to "MERGE".
        const QString bare = def.fileName.left(def.fileName.size() - 3);
        if (name.compare(def.fileName, Qt::CaseInsensitive) == 0 || name.compare(bare, Qt::CaseInsensitive) == 0)
            return &def;
    }
    return nullptr;
}

QString SqlTableName(const QString& fileName) {
    // Dereferences the lookup result directly, so the name must match one of TableDefs(), with or
    // without its extension.
    return FindTableDef(fileName)->sqlName;
}

}  // namespace quillsim
