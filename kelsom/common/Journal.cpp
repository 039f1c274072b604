#include "common/Journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QtDebug>
#include <cmath>
#include <memory>

#include "common/Clock.h"
#include "common/DataPaths.h"
#include "common/JournalInternal.h"
#include "common/Utilities.h"
#include "tables/BulkWrites.h"
#include "tables/EngineError.h"
#include "tables/Field.h"
#include "tables/Session.h"
#include "tables/Table.h"

namespace {

constexpr int kStoreAttempts = 1000;
constexpr int kPauseBetweenAttemptsMs = 10;
// How long opening a busy journal is tried again: as long as storing an entry is.
constexpr qint64 kBusyWaitMs = qint64(kStoreAttempts) * kPauseBetweenAttemptsMs;
constexpr int kRecordKeyWidth = 25;
constexpr int kDatabaseCodeWidth = 8;
constexpr int kFieldNameWidth = 40;
constexpr int kToWidth = 255;  // longer values go to the memo field

const char* const kWarnCreate = "preparetable() unable to create table";
const char* const kWarnOpen =
    "preparetable() unable to open the merge.db, Either merge.db requires repair or re-install of Twinfold";

struct JournaledTable {
    const char* fileName;  // upper case
    const char* keyField;
    bool recordsDatabase;
};

// Indexed by table number.
const JournaledTable kJournaledTables[] = {
    {"CONTACT.DB", "recno", true},        {"EVENT.DB", "erecno", true},      {"DATABASE.DB", "DB", true},
    {"ACTIONS.DB", "twinfoldno", false},  {"STEPS.DB", "twinfoldno", false}, {"PLAN.DB", "precno", false},
    {"HOLIDAY.DB", "twinfoldno", false},  {"MESSAGES.DB", "mrecno", false},  {"PHONEMSG.DB", "twinfoldno", true},
    {"POPUP.DB", "twinfoldno", true},     {"PERM.DB", "twinfoldno", true},   {"FILESDB.DB", "twinfoldno", true},
    {"USERPREF.DB", "Who", false},        {"USERDB.DB", "twinfoldno", true}, {"RELATE.DB", "recno", false},
};
static_assert(std::size(kJournaledTables) == kTableNotJournaled);

// The program's one journal: the entry being composed, the last entry stored, and the journal table.
class Journal {
public:
    static Journal& instance() {
        static Journal journal;
        return journal;
    }

    bool active = false;
    bool isOpen = false;
    bool closeAfterEntry = true;
    // Closed by the last call but kept open while a unit runs: the unit's transaction holds merge.db
    // anyway, so closing and opening it again for every entry would only cost lock-file work.
    bool parked = false;
    int entriesGivenUp = 0;
    int openUnits = 0;
    bool inCall = false;
    QString lastSignature;
    QString lastStoreError;      // why the last entry given up could not be stored
    bool lastStoreBusy = false;  // ... because the journal stayed busy
    std::function<void(const QString&)> warningHandler;

    // The entry in composition.
    int tableNumber = kTableNotJournaled;
    QString recordKey;
    QString databaseCode;
    QString fieldName;
    QString newValue;
    int action = 0;
    QString operatorId;  // never set by this program: written empty

    // Opens the journal table through the changed table's connection. A journal that cannot be had
    // warns and switches journaling off; a busy one is waited for, and raises the busy error when the
    // wait runs out.
    void preparetable(tables::Table& changed);
    void CloseJournal();
    void ReadRecordKey(tables::Table& table);
    // False when the entry had to be given up after every attempt failed.
    bool WriteJournalEntry();
    void reset();
    // Closes and frees the journal table, parked or open.
    void releaseTable();

private:
    // An entry's fields, stored straight from the values (no record buffer, no events): a bulk pass
    // stores one entry per change. The new value goes to "to", or to the memo field when longer.
    static QStringList entryFields(const char* valueField) {
        return {QStringLiteral("recno"),     QStringLiteral("dateGMT"), QStringLiteral("time"),
                QStringLiteral("who"),       QStringLiteral("database"), QStringLiteral("action"),
                QStringLiteral("fieldname"), QString::fromLatin1(valueField), QStringLiteral("DB")};
    }
    enum EntrySlot { Recno, DateGMT, Time, Who, Database, Action, Fieldname, Value, DB };

    void warn(const char* text);
    void openFailed();
    void pauseBeforeRetry();
    bool hostedOn(const tables::Table& changed) const;

    // The journal table "merge", opened through the changed table's connection (SetHost) so that a
    // transaction on the changed table also covers the entry.
    std::unique_ptr<tables::Table> m_table;
    const tables::Session* m_hostSession = nullptr;
    QString m_hostFile;
    std::unique_ptr<tables::DirectInsert> m_entry;      // the new value in "to"
    std::unique_ptr<tables::DirectInsert> m_memoEntry;  // ... in "memo"
    // What was last set on each of the two inserts, so that a value that repeats from one entry to the
    // next (the day, the operator, table number, action, field, value, database code) is not converted
    // and set again. valid is false until every value has been set on the insert once.
    struct EntryInputs {
        bool valid = false;
        double day = 0;
        QString who, fieldName, value, database;
        int tableNumber = 0, action = 0;
    };
    EntryInputs m_entryInputs, m_memoInputs;
    // The key fields of the table last journaled, by index, for as long as its layout of fields holds.
    std::shared_ptr<const void> m_keyLayout;
    int m_keyKind = kTableNotJournaled;
    int m_keyField = -1;
    int m_databaseField = -1;
    // The buffer the next entry's signature is made in: it changes places with lastSignature when the
    // entry is stored, so that neither is allocated again for every entry.
    QString m_signature;
};

void Journal::warn(const char* text) {
    if (warningHandler) {
        warningHandler(QString::fromLatin1(text));
    } else {
        qWarning().noquote() << text;
    }
}

bool Journal::hostedOn(const tables::Table& changed) const {
    return m_table && m_table->Active() && m_hostSession == &changed.session() && m_hostFile == changed.FilePath();
}

void Journal::preparetable(tables::Table& changed) {
    if (!active) return;
    // Normally closed here. Once a call ended with an error while the journal was open, it stays open
    // for the rest of the run; it then only moves to the connection of the table being changed, so
    // that entry and change still share one transaction.
    if (isOpen && hostedOn(changed)) return;
    if (parked && hostedOn(changed)) {
        parked = false;
        isOpen = true;
        return;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        releaseTable();
        try {
            m_table = std::make_unique<tables::Table>(changed.session());
            m_table->SetDatabaseName(QStringLiteral("QUILLDB"));
            m_table->SetTableName(QStringLiteral("merge"));
        } catch (const std::exception&) {
            m_table.reset();
            isOpen = true;
            warn(kWarnCreate);
            active = false;
            return;
        }
        isOpen = true;
        try {
            m_table->SetHost(&changed);
            m_table->Open();
            m_entry = std::make_unique<tables::DirectInsert>(*m_table, entryFields("to"));
            m_memoEntry = std::make_unique<tables::DirectInsert>(*m_table, entryFields("memo"));
            m_entryInputs.valid = m_memoInputs.valid = false;
            m_hostSession = &changed.session();
            m_hostFile = changed.FilePath();
            return;
        } catch (const tables::EngineError& e) {
            releaseTable();
            if (!e.isBusy()) {
                openFailed();
                return;
            }
            // Another program is storing into merge.db (or committing) just now: the journal is busy,
            // not missing or damaged. It is waited for as an entry is; when the wait runs out, the
            // change that needs it fails whole and journaling stays on.
            isOpen = false;
            if (waited.elapsed() >= kBusyWaitMs) throw;
            pauseBeforeRetry();
        } catch (const std::exception&) {
            releaseTable();
            openFailed();
            return;
        }
    }
}

// Missing, damaged, empty, unreadable, held exclusively by another program, or without the fields of
// an entry: merge.db cannot be had at all, and journaling stops for the run.
void Journal::openFailed() {
    warn(kWarnOpen);
    active = false;
}

// As between attempts to store an entry: events are processed, and none of them may start another
// journal call meanwhile (inCall).
void Journal::pauseBeforeRetry() {
    const bool wasInCall = inCall;
    inCall = true;
    Delay(kPauseBetweenAttemptsMs);
    inCall = wasInCall;
}

void Journal::CloseJournal() {
    if (!active || !isOpen) return;
    isOpen = false;
    if (openUnits > 0 && m_table && m_table->Active()) {
        parked = true;
        return;
    }
    releaseTable();
}

// Closes and frees the journal table object. Opening it again costs no key derivation: the engine
// keeps merge.db attached to each connection it was opened through.
void Journal::releaseTable() {
    parked = false;
    m_entry.reset();
    m_memoEntry.reset();
    m_entryInputs.valid = m_memoInputs.valid = false;
    if (m_table) {
        try {
            m_table->Close();
        } catch (...) {
        }
        m_table.reset();
    }
    m_hostSession = nullptr;
    m_hostFile.clear();
}

void Journal::ReadRecordKey(tables::Table& table) {
    // The key fields are found by name once per layout of the table's fields and kind of table, not
    // for every entry: a bulk pass journals thousands of records of one table.
    if (!m_keyLayout || table.LayoutId() != m_keyLayout.get() || m_keyKind != tableNumber) {
        const JournaledTable& kind = kJournaledTables[tableNumber];
        m_keyLayout.reset();
        m_keyField = table.FieldByName(QString::fromLatin1(kind.keyField)).Index();
        m_databaseField = kind.recordsDatabase ? table.FieldByName(QStringLiteral("DB")).Index() : -1;
        m_keyKind = tableNumber;
        m_keyLayout = table.Layout();
    }
    recordKey = table.Fields(m_keyField).AsString().left(kRecordKeyWidth);
    databaseCode = m_databaseField >= 0 ? table.Fields(m_databaseField).AsString().left(kDatabaseCodeWidth) : QString();
}

bool Journal::WriteJournalEntry() {
    if (!active) return true;
    // The same change reported twice in a row is stored once. The table number and database code are
    // not part of the signature.
    // Made in one buffer: a bulk pass journals thousands of changes.
    QString& signature = m_signature;
    signature.truncate(0);
    // Room to spare: a buffer filled to its capacity would be made again by the next reserve.
    const qsizetype needed = recordKey.size() + fieldName.size() + newValue.size() + 11;
    if (signature.capacity() <= needed) signature.reserve(2 * needed);
    signature.append(recordKey).append(fieldName).append(newValue);
    // The action's number in decimal, as QString::number writes it.
    char digits[12];
    int start = int(sizeof digits);
    qint64 rest = action < 0 ? -qint64(action) : qint64(action);
    do {
        digits[--start] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (action < 0) digits[--start] = '-';
    signature.append(QLatin1String(digits + start, qsizetype(sizeof digits) - start));
    if (signature == lastSignature) return true;

    const bool toMemo = newValue.size() > kToWidth;
    tables::DirectInsert& entry = toMemo ? *m_memoEntry : *m_entry;
    EntryInputs& set = toMemo ? m_memoInputs : m_entryInputs;
    const double stamp = NowGMT();
    const double day = std::floor(stamp);
    // The key and the time differ for every entry; the rest is set only when it differs from what the
    // insert holds (null and empty texts told apart, as the field writers may store them apart). A
    // value refused on the way leaves what the insert holds unknown: everything is set next time.
    const bool known = set.valid;
    set.valid = false;
    const auto differs = [known](const QString& held, const QString& value) {
        return !known || held.isNull() != value.isNull() || held != value;
    };
    entry.SetString(Recno, recordKey);
    if (!known || set.day != day) {
        entry.SetDateTime(DateGMT, day);
        set.day = day;
    }
    entry.SetDateTime(Time, stamp - day);
    if (differs(set.who, operatorId)) {
        entry.SetString(Who, operatorId);
        set.who = operatorId;
    }
    if (!known || set.tableNumber != tableNumber) {
        entry.SetInteger(Database, tableNumber);
        set.tableNumber = tableNumber;
    }
    if (!known || set.action != action) {
        entry.SetInteger(Action, action);
        set.action = action;
    }
    if (differs(set.fieldName, fieldName)) {
        entry.SetString(Fieldname, fieldName);
        set.fieldName = fieldName;
    }
    if (differs(set.value, newValue)) {
        entry.SetString(Value, newValue);
        set.value = newValue;
    }
    if (differs(set.database, databaseCode)) {
        entry.SetString(DB, databaseCode);
        set.database = databaseCode;
    }
    set.valid = true;

    for (int attempt = 1;; ++attempt) {
        try {
            // A later attempt is stamped with its own time.
            if (attempt > 1) {
                const double now = NowGMT();
                entry.SetDateTime(Time, now - std::floor(now));
            }
            // Nothing reads the entry back: the journal closes again after it.
            entry.Store();
            lastSignature.swap(signature);
            return true;
        } catch (const tables::EngineError& e) {
            // Only a journal that another program holds for a moment is waited for. Any other failure
            // (a full disk, a damaged file, a refused entry) would fail again, and inside a unit the
            // engine has undone the change with it: trying again could store an entry on its own.
            // Events are processed during the pause; inCall keeps any of them from starting another entry.
            if (!e.isBusy() || attempt >= kStoreAttempts) {
                lastStoreError = e.message();
                lastStoreBusy = e.isBusy();
                break;
            }
            Delay(kPauseBetweenAttemptsMs);
        }
    }
    ++entriesGivenUp;
    return false;
}

void Journal::reset() {
    releaseTable();
    active = false;
    isOpen = false;
    closeAfterEntry = true;
    entriesGivenUp = 0;
    openUnits = 0;
    inCall = false;
    lastSignature.clear();
    m_keyLayout.reset();
    lastStoreError.clear();
    lastStoreBusy = false;
    tableNumber = kTableNotJournaled;
    recordKey.clear();
    databaseCode.clear();
    fieldName.clear();
    newValue.clear();
    action = 0;
}

// Marks a journal call in progress; a second call while one waits between attempts is refused, as
// the journal composes one entry at a time and the first one has not been stored yet.
class CallGuard {
public:
    explicit CallGuard(Journal& journal) : m_journal(journal) {
        if (journal.inCall) {
            throw tables::EngineError(QStringLiteral(
                "The change journal (merge.db) is still storing another change. Please try again in a moment."));
        }
        journal.inCall = true;
    }
    ~CallGuard() { m_journal.inCall = false; }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    Journal& m_journal;
};

QString tableFileName(const tables::Table& table) {
    const QString name = table.TableName();
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// The steps shared by both calls; withField: a field entry for fieldName, else a record entry.
void journalChange(tables::Table& table, bool withField, const QString& fieldName, int action) {
    Journal& j = Journal::instance();
    if (!j.active) return;
    CallGuard guard(j);
    // An earlier call ended with an error while the journal was open: keep it open from now on.
    if (j.isOpen) j.closeAfterEntry = false;
    j.preparetable(table);
    if (!j.active) return;  // the journal table could not be opened: switched off, nothing to write
    // An error from here to CloseJournal leaves the journal open (see above).
    j.newValue = withField ? FieldValueText(table.FieldByName(fieldName)) : QString();
    // The kind of the table last journaled is kept with its name as given: a bulk pass journals one
    // table, and its name is compared without cutting off the directory for every entry.
    static QString lastName;
    static int lastKind = kTableNotJournaled;
    const QString name = table.TableName();
    if (name != lastName) {
        lastKind = TableKind(tableFileName(table));
        lastName = name;
    }
    j.tableNumber = lastKind;
    bool stored = true;
    if (j.tableNumber != kTableNotJournaled) {
        j.ReadRecordKey(table);
        j.action = action;
        j.fieldName = withField ? fieldName.left(kFieldNameWidth) : QString();
        stored = j.WriteJournalEntry();
    }
    if (j.closeAfterEntry) j.CloseJournal();
    // Inside a unit the change must not be stored without its entry.
    if (!stored && j.openUnits > 0) journal_internal::RaiseEntryNotStored();
}

}  // namespace

bool JournalActive() { return Journal::instance().active; }

void SetJournalActive(bool active) { Journal::instance().active = active; }

bool DecideJournalActive(const tables::Session& session) {
    if (session.OnServer(QStringLiteral("QUILLDB"))) {
        // On a database server the journal is the table "merge" of the alias's schema.
        const bool exists = session.HasTable(QStringLiteral("QUILLDB"), QStringLiteral("merge.db"));
        Journal::instance().active = exists;
        return exists;
    }
    const QString directory = AliasPath(QStringLiteral("QUILLDB"), session);
    bool exists = QFileInfo::exists(JoinPath(directory, QStringLiteral("merge.db")));
    if (!exists && !IsBlank(directory)) {
        // The engine finds table files without regard to case; so does this test.
        const QStringList names = QDir(directory).entryList(QDir::Files);
        exists = std::any_of(names.begin(), names.end(),
                             [](const QString& name) { return name.compare("merge.db", Qt::CaseInsensitive) == 0; });
    }
    Journal::instance().active = exists;
    return exists;
}

bool DecideJournalActive() { return DecideJournalActive(tables::Session::Default()); }

void SetJournalWarningHandler(std::function<void(const QString&)> handler) {
    Journal::instance().warningHandler = std::move(handler);
}

void ResetJournalState() { Journal::instance().reset(); }

JournalStatus CurrentJournalStatus() {
    const Journal& j = Journal::instance();
    JournalStatus status;
    status.active = j.active;
    status.isOpen = j.isOpen;
    status.closeAfterEntry = j.closeAfterEntry;
    status.lastSignature = j.lastSignature;
    status.entriesGivenUp = j.entriesGivenUp;
    return status;
}

void JournalFieldChange(tables::Table& table, const QString& fieldName, int action) {
    journalChange(table, true, fieldName, action);
}

void JournalRecordChange(tables::Table& table, int action) { journalChange(table, false, QString(), action); }

int TableKind(const QString& fileName) {
    const QString name = fileName.toUpper();
    const QString withExtension = name + QLatin1String(".DB");
    for (int number = 0; number < kTableNotJournaled; ++number) {
        const QLatin1String entry(kJournaledTables[number].fileName);
        if (name == entry || withExtension == entry) return number;
    }
    return kTableNotJournaled;
}

QString FieldValueText(const tables::Field& field) {
    try {
        switch (field.DataType()) {
            case tables::FieldType::ShortInt:
            case tables::FieldType::Integer:
                return field.IsNull() ? QStringLiteral("0") : QString::number(field.AsInteger());
            case tables::FieldType::Date:
                return field.IsNull() ? QString() : QString::number(qint64(std::trunc(field.AsDateTime())));
            case tables::FieldType::Time:
                return field.IsNull() ? QString() : QLocale().toString(field.AsDateTime(), 'g', 15);
            case tables::FieldType::Logical:
                return field.IsNull() ? QString() : field.AsString();
            default:
                return field.Text();
        }
    } catch (const std::exception&) {
        return QString();
    }
}

double NowGMT() {
    // The standard bias is the minutes UTC is ahead of local standard time: minus the offset.
    const ClockReading now = ReadClock();
    return now.localDays - now.standardOffsetSeconds / 86400.0;
}

namespace journal_internal {

void AttachJournal(tables::Table& table) {
    Journal& j = Journal::instance();
    // During another call's pause the journal is busy; the unit's own journal call will be refused.
    if (!j.active || j.inCall) return;
    // Left as found: open (and moved to this table's connection) when an earlier error left it open.
    const bool wasOpen = j.isOpen;
    j.preparetable(table);
    if (!wasOpen) j.CloseJournal();
}

void WaitWhileBusy(const std::function<void()>& step) {
    Journal& j = Journal::instance();
    for (int attempt = 1;; ++attempt) {
        try {
            step();
            return;
        } catch (const tables::EngineError& e) {
            if (!e.isBusy() || attempt >= kStoreAttempts) throw;
        }
        // As between a journal entry's attempts: events are processed, and none of them may start
        // another change meanwhile.
        if (j.inCall) {
            throw tables::EngineError(QStringLiteral(
                "The change journal (merge.db) is still storing another change. Please try again in a moment."));
        }
        j.inCall = true;
        Delay(kPauseBetweenAttemptsMs);
        j.inCall = false;
    }
}

UnitMark BeginUnit() {
    Journal& j = Journal::instance();
    ++j.openUnits;
    return UnitMark{j.lastSignature, j.entriesGivenUp};
}

void EndUnit(const UnitMark& mark, bool rolledBack) {
    Journal& j = Journal::instance();
    if (j.openUnits > 0) --j.openUnits;
    if (j.openUnits == 0 && j.parked) j.releaseTable();
    // The unit's entries went with its transaction: the last entry stored is the one before it, so a
    // repeat of the same change must be journaled again.
    if (rolledBack) j.lastSignature = mark.lastSignature;
}

void RaiseEntryNotStored() {
    // The cause as the engine told it: a journal busy for longer than the wait ("Table merge.db is
    // busy ..."), a full disk, a refused entry.
    const Journal& j = Journal::instance();
    const QString text =
        QStringLiteral("The change could not be recorded in the change journal (merge.db), so it was not stored");
    if (j.lastStoreError.isEmpty()) throw tables::EngineError(text + QLatin1Char('.'));
    throw tables::EngineError(text + QStringLiteral(":\n") + j.lastStoreError,
                              j.lastStoreBusy ? tables::EngineError::Cause::Busy : tables::EngineError::Cause::Other);
}

void WordJournalFailures(const std::function<void()>& step) {
    try {
        step();
    } catch (const tables::EngineError& e) {
        static const QString journalWords = QStringLiteral("The change could not be recorded in the change journal");
        // The engine names the table whose statement failed; the journal's is merge.db. A journal held
        // by another program is told as the engine tells it, as the journal's own waits do.
        if (e.isHeldElsewhere() || e.message().startsWith(journalWords) ||
            !e.message().contains(QLatin1String("merge.db"), Qt::CaseInsensitive))
            throw;
        throw tables::EngineError(journalWords + QStringLiteral(" (merge.db), so it was not stored:\n") + e.message());
    }
}

int EntriesGivenUpSince(const UnitMark& mark) { return Journal::instance().entriesGivenUp - mark.entriesGivenUp; }

}  // namespace journal_internal
