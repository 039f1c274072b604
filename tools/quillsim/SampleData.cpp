/*
 * Builds the sample office's tables from CreateOptions so that the same seed and the same moment
 * give the same records. An Office first works out the users, the databases, the (database, user)
 * pairs left without PERM.DB or USERDB.DB records, and who is logged in where. writeAll then runs
 * one fill function per table in a fixed order. Each fill draws from its own random stream and may
 * add to the Office's shared state: contact references, contacts per database, plan steps. Later
 * fills read that state, so the order matters. The two WriteSampleTables send the same tables
 * either to files in the data directory or to a server schema.
 */
#include "SampleData.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "SampleWords.h"
#include "TableWriter.h"
#include "TwinfoldKey.h"

namespace quillsim {

namespace {

using namespace words;

// One random stream per table, so that the records of one table do not change when the counts of
// another do.
enum Stream : quint32 {
    // Stream ids start at 1 and each table keeps its number. Inserting a new stream anywhere but
    // the end would renumber the later ones and change every record they produce for a given seed.
    kUserPrefStream = 1,
    kPermStream,
    kUserDbStream,
    kPairStream,
    kLoginStream,
    kContactStream,
    kEventStream,
    kHolidayStream,
    kStepStream,
    kActionStream,
    kInOutStream,
    kMarkStream,
};

// Both halves of the 64-bit seed and the stream id seed the generator, so equal (seed, id) pairs
// always replay the same sequence. Two seeds that differ only in their upper 32 bits still give
// different streams.
QRandomGenerator stream(quint64 seed, quint32 id) {
    const quint32 seeds[3] = {quint32(seed), quint32(seed >> 32), id};
    return QRandomGenerator(seeds, seeds + 3);
}

// Draws an index in [0, N) from the generator, so every entry of the word list is equally likely;
// the list's length comes from its array type.
template <std::size_t N>
QString pick(QRandomGenerator& random, const char* const (&list)[N]) {
    return QString::fromUtf8(list[random.bounded(int(N))]);
}

// bounded(100) gives 0..99, so a percent of 0 is never true and 100 is always true; chance(r, 2)
// succeeds for rolls 0 and 1 only.
bool chance(QRandomGenerator& random, int percent) {
    return random.bounded(100) < percent;
}

// Office hours, to the second.
QTime officeTime(QRandomGenerator& random) {
    // bounded(37800) gives 0..37799 seconds after 07:30:00, so the latest time is 17:59:59 and
    // 18:00 is never reached.
    return QTime(7, 30).addSecs(random.bounded(10 * 3600 + 1800));
}

// Letters a to z of a name, lower case, for e-mail addresses ("O'Connor" -> "oconnor", "Müller" -> "muller").
QString mailPart(const QString& text) {
    // The string is decomposed first (NFD), which splits "ü" into "u" plus a combining mark. The
    // mark is not a letter or number and is dropped, as is anything outside ASCII and any
    // punctuation such as the apostrophe.
    QString result;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.isLetterOrNumber() && c.unicode() < 128)
            result += c.toLower();
    return result;
}

// A user of the sample office. Its position in Office::users is the index that logins, missing
// pairs and contact owners refer to; index 0 is ADM.
struct User {
    QString who;
    QString fullName;
    QString department;
    bool supervisor = false;
};

struct Database {
    QString code;
    QString description;
};

// What later tables need to know of a contact, kept compact so that a million of them fit.
struct ContactRef {
    // The contact's record key as 24 Latin-1 bytes, copied from the key made by MakeTwinfoldKey;
    // recno() turns them back into a string of the same length.
    std::array<char, 24> key;
    qint16 db;     // index into the databases; -1 when there are none
    qint32 owner;  // index into the users; -1 nobody, -2 the former user
    QString recno() const { return QString::fromLatin1(key.data(), int(key.size())); }
};

// db stays -1 when no database is open to the user, in which case USERSON.DB gets an empty DB and
// no USERDB.DB record is marked as the latest login.
struct Login {
    int db = -1;
    QDateTime at;
    QString machine;
};

// A step of a marketing plan, as written to STEPS.DB; fillActions picks from these to point
// actions at existing plan steps.
struct PlanStep {
    QString plan;
    int stepNo;
};

// Owner codes that are not user indexes, kept negative so that any value of 0 or more indexes
// Office::users directly.
constexpr int kOwnerNobody = -1;
constexpr int kOwnerFormer = -2;

const char* const kOfficeName = "Harbor Light Trading";

// Shared state for one run: built once in writeAll and passed to every fill. Its constructor fixes
// the users, databases, missing pairs and logins. fillContacts adds contacts and contactsPerDb,
// and fillSteps adds planSteps.
class Office {
public:
    explicit Office(const CreateOptions& options);

    // Maps a ContactRef owner code to a Who value: the former user's ID, a user's ID, or an empty
    // string for nobody.
    QString ownerId(qint32 owner) const {
        if (owner == kOwnerFormer)
            return QString::fromLatin1(kFormerUser);
        return owner >= 0 ? users[owner].who : QString();
    }
    QString dbCode(int db) const { return db >= 0 ? databases[db].code : QString(); }
    // The newest user has never logged in, and the tabs of a later host version were never set for
    // them; only in an office of three users or more, so that small ones stay plain.
    bool newestUser(int user) const { return users.size() >= 3 && user == users.size() - 1; }

    // Held by reference, so the CreateOptions passed in must outlive the Office; writeAll keeps
    // both alive for the whole run.
    const CreateOptions& options;
    QDateTime now;
    QDate today;
    QList<User> users;
    QList<Database> databases;
    // Pairs are (database index, user index). fillPerm and fillUserDb skip these pairs, and the
    // login choice avoids databases in missingUserDb.
    QSet<QPair<int, int>> missingPerm;    // (database, user) pairs without a PERM.DB record
    QSet<QPair<int, int>> missingUserDb;  // ... without a USERDB.DB record
    // Keyed by user index. QHash iteration order is unspecified, so fillUsersOn sorts the keys
    // before writing.
    QHash<int, Login> logins;             // users logged in now
    std::vector<ContactRef> contacts;
    QList<int> contactsPerDb;
    QList<PlanStep> planSteps;
};

// Staff entries come first, in list order. Past the list's end, IDs are made up and a name is
// built from the word lists. Only index 0 and a user whose ID is "DW" become supervisors.
QList<User> makeUsers(int number) {
    QList<User> users;
    // The former user and every staff ID are reserved up front, so a made-up ID never collides
    // with them, even with staff who are beyond the requested count.
    QSet<QString> taken{QString::fromLatin1(kFormerUser)};
    for (const StaffMember& staff : kStaff) taken.insert(QString::fromLatin1(staff.who));
    // Beyond the staff list: IDs of two, then three capitals, in order, skipping those taken.
    auto nextMadeUpId = [&taken, two = 0, three = 0]() mutable {
        for (;;) {
            QString id;
            if (two < 26 * 26) {
                id = QString(QChar('A' + two / 26)) + QChar('A' + two % 26);
                ++two;
            } else {
                id = QString(QChar('A' + three / 676)) + QChar('A' + three / 26 % 26) + QChar('A' + three % 26);
                ++three;
            }
            if (!taken.contains(id)) {
                taken.insert(id);
                return id;
            }
        }
    };
    const int staffCount = int(count(kStaff));
    for (int i = 0; i < number; ++i) {
        User user;
        if (i < staffCount) {
            user.who = QString::fromLatin1(kStaff[i].who);
            user.fullName = QString::fromUtf8(kStaff[i].fullName);
            user.department = QString::fromLatin1(kStaff[i].department);
        } else {
            user.who = nextMadeUpId();
            // The first and last name indexes step differently (i and 7·i) so made-up users do not
            // all pair the same names. The result is cut to 20 characters.
            user.fullName = (QString::fromUtf8(kFirstNames[i % count(kFirstNames)]) + QLatin1Char(' ') +
                             QString::fromUtf8(kLastNames[(i * 7) % count(kLastNames)]))
                                .left(20);
            // Departments cycle through staff entries 1 onward, never entry 0, so made-up users
            // never take the first staff member's department.
            user.department = QString::fromLatin1(kStaff[1 + i % (staffCount - 1)].department);
        }
        user.supervisor = i == 0 || user.who == QLatin1String("DW");
        users << user;
    }
    return users;
}

// The named databases of the word list come first. Past the list, codes are numbered from the
// position: i = 8 gives "DB009", described as "Contact database 9".
QList<Database> makeDatabases(int count) {
    QList<Database> databases;
    for (int i = 0; i < count; ++i) {
        if (i < int(words::count(kDatabases)))
            databases << Database{QString::fromLatin1(kDatabases[i].code),
                                  QString::fromLatin1(kDatabases[i].description)};
        else
            databases << Database{QStringLiteral("DB%1").arg(i + 1, 3, 10, QLatin1Char('0')),
                                  QStringLiteral("Contact database %1").arg(i + 1)};
    }
    return databases;
}

// All the sizes come straight from the options. makeUsers and makeDatabases take any count,
// including zero, and every later step checks for empty lists.
Office::Office(const CreateOptions& o) : options(o) {
    now = o.now.isValid() ? o.now : QDateTime::currentDateTime();
    // Rebuilt from the date and whole seconds, so milliseconds are dropped and every time written
    // derives from the same second-precise moment.
    now = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    today = now.date();
    users = makeUsers(o.users);
    databases = makeDatabases(o.databases);
    contactsPerDb = QList<int>(databases.size(), 0);

    // Records the close-time sweep will add: the last user lacks one of each kind.
    if (o.sweepWork && users.size() >= 2 && !databases.isEmpty()) {
        missingPerm.insert({int(databases.size()) - 1, int(users.size()) - 1});
        missingUserDb.insert({0, int(users.size()) - 1});
        // Random gaps appear only above 24 pairs. For example, 6 users × 3 databases = 18 pairs
        // get none, while 5 × 5 = 25 do. The loop starts at user 1, so ADM always keeps all its
        // records.
        if (users.size() * databases.size() > 24) {
            QRandomGenerator random = stream(o.seed, kPairStream);
            for (int d = 0; d < databases.size(); ++d)
                for (int u = 1; u < users.size(); ++u) {
                    if (chance(random, 2))
                        missingPerm.insert({d, u});
                    if (chance(random, 2))
                        missingUserDb.insert({d, u});
                }
        }
    }

    // Who is logged in now: never ADM, never the newest user.
    QRandomGenerator random = stream(o.seed, kLoginStream);
    // The upper bound leaves out ADM and, in offices of three users or more, the newest user. With
    // 6 users and usersOn 2 the bound is 4, so users 1 and 2 log in. With 2 users the bound is 1,
    // and with 1 user it is 0.
    const int on = qBound(0, o.usersOn, int(users.size()) - 1 - (users.size() >= 3 ? 1 : 0));
    for (int user = 1; user <= on; ++user) {
        Login login;
        // Starts at database (user - 1) mod count, so logins spread over the databases. It takes
        // the first one where the user has a USERDB.DB record, so that record can carry the login.
        // If the user lacks every such record, db stays -1.
        for (int step = 0; step < databases.size() && login.db < 0; ++step) {
            const int db = (user - 1 + step) % int(databases.size());
            if (!missingUserDb.contains({db, user}))
                login.db = db;
        }
        // Logins are 12 to 211 minutes before now, so every login time lies in the past.
        login.at = now.addSecs(-60 * (12 + random.bounded(200)));
        // Machine names come from the list by user index. Once the index reaches the list's length
        // the names wrap, and the "-N" suffix keeps each logged-in user's machine distinct.
        login.machine = QString::fromLatin1(kMachines[user % count(kMachines)]);
        if (user >= int(count(kMachines)))
            login.machine += QStringLiteral("-%1").arg(user);
        logins.insert(user, login);
    }
}

// Fills one table file. The file joins `made` before it is created, so a failure removes it.
void writeTable(const TableDef& def, const InstallationPaths& paths, const TablePasswords& passwords, QStringList& made,
                const std::function<void(TableWriter&)>& fill) {
    // The path is added to made only when the file did not exist before, so a cleanup after
    // failure removes only files this run created.
    const QString path = paths.tablePath(def.fileName);
    if (!QFile::exists(path))
        made << path;
    // Which of the two passwords applies is decided by the table definition's protection.
    TableWriter writer(def, path, def.protection == Protection::Primary ? passwords.primary : passwords.secondary);
    fill(writer);
    writer.commit();
}

// Keys made in creation order: the day group rises with the record number; within a day the random
// groups are sorted, so the records go into the file in key order.
template <typename MakeRecord>
void writeInDayOrder(qint64 count, const QDate& first, qint64 span, QRandomGenerator& random, MakeRecord makeRecord) {
    // The count records are spread evenly over span days starting at first. Record i falls on day
    // offset i·span/count. For example, count 5 and span 3 give offsets 0,0,1,1,2. The offset
    // stays below span, and a count of zero writes nothing.
    qint64 i = 0;
    std::vector<QString> keys;
    while (i < count) {
        const qint64 dayOffset = i * span / count;
        qint64 end = i;
        while (end < count && end * span / count == dayOffset) ++end;
        const QDate day = first.addDays(dayOffset);
        keys.clear();
        for (qint64 k = i; k < end; ++k) keys.push_back(MakeTwinfoldKey(day, random));
        // Sorting the keys made for one day puts that day's records into the file in key order,
        // since the day group of the key rises with i.
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) makeRecord(key, day);
        i = end;
    }
}

void fillContacts(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kContactStream);
    const qint64 count = office.options.contacts;
    // Reserved up front because every contact gets a ContactRef, and later tables pick contacts
    // from this vector at random.
    office.contacts.reserve(size_t(count));

    // E-mail parts of the word lists, worked out once.
    QStringList firstMail, lastMail, stemMail;
    // The e-mail parts are computed once per word, not per contact; they are indexed in step with
    // the word lists, so firstMail[first] belongs to kFirstNames[first].
    for (const char* name : kFirstNames) firstMail << mailPart(QString::fromUtf8(name));
    for (const char* name : kLastNames) lastMail << mailPart(QString::fromUtf8(name));
    for (const char* name : kCompanyStems) stemMail << mailPart(QString::fromUtf8(name));

    const int cRecno = w.column("recno"), cDb = w.column("DB"), cWho = w.column("who"), cCompany = w.column("Company"),
              cFirst = w.column("FirstName"), cLast = w.column("LastName"), cSalutation = w.column("Salutation"),
              cTitle = w.column("Title"), cAddress1 = w.column("Address1"), cAddress2 = w.column("Address2"),
              cCity = w.column("City"), cState = w.column("State"), cZip = w.column("Zip"),
              cCountry = w.column("Country"), cPhone = w.column("Phone"), cFax = w.column("Fax"),
              cMobile = w.column("Mobile"), cEmail = w.column("Email"), cCategory = w.column("Category"),
              cCreated = w.column("Created"), cChanged = w.column("LastChanged"), cBalance = w.column("Balance"),
              cNoMail = w.column("NoMail"), cNotes = w.column("Notes");
    // Numbers look like "(area) XXX-NNNN": the exchange is 200..999 and the last four digits are
    // zero-padded, so 7 becomes "0007".
    auto phone = [&random](int area) {
        return QStringLiteral("(%1) %2-%3")
            .arg(area)
            .arg(200 + random.bounded(800))
            .arg(random.bounded(10000), 4, 10, QLatin1Char('0'));
    };

    // Contacts are created over the eight years before today; day offsets stay below span, so the
    // newest are created yesterday.
    const qint64 span = 8 * 365;
    QVariantList record = w.blankRecord();
    writeInDayOrder(count, office.today.addDays(-span), span, random, [&](const QString& key, const QDate& day) {
        ContactRef ref{};
        std::copy_n(key.toLatin1().constData(), 24, ref.key.begin());
        // Half of all contacts go to the first database and the rest are spread over all of them.
        // With 3 databases the first gets about 0.5 + 0.5/3 ≈ 67%.
        ref.db = office.databases.isEmpty()
                     ? qint16(-1)
                     : qint16(chance(random, 50) ? 0 : random.bounded(int(office.databases.size())));
        // A few contacts belong to nobody or to the user who left.
        const int ownerRoll = random.bounded(100);
        // Without users, each contact belongs to nobody or to the former user, half and half.
        // Otherwise a roll of 0..2 means nobody, 3..4 the former user, and the other 95% a random
        // user.
        if (office.users.isEmpty())
            ref.owner = ownerRoll < 50 ? kOwnerNobody : kOwnerFormer;
        else if (ownerRoll < 3)
            ref.owner = kOwnerNobody;
        else if (ownerRoll < 5)
            ref.owner = kOwnerFormer;
        else
            ref.owner = random.bounded(int(office.users.size()));
        office.contacts.push_back(ref);
        // Contacts without a database are not counted; fillDatabase writes these counts as
        // RecordCount, so it has to run after this fill.
        if (ref.db >= 0)
            ++office.contactsPerDb[ref.db];

        // The name and company indexes are drawn once and used both for the written names and for
        // the matching e-mail parts further down.
        const int first = random.bounded(int(words::count(kFirstNames)));
        const int last = random.bounded(int(words::count(kLastNames)));
        const int stem = random.bounded(int(words::count(kCompanyStems)));
        const Place& place = kPlaces[random.bounded(int(words::count(kPlaces)))];
        const int area = 201 + random.bounded(780);
        const bool business = chance(random, 85);
        // Drawn before the record is built because the Balance further down depends on it.
        const QString category = pick(random, kCategories);

        record[cRecno] = key;
        record[cDb] = office.dbCode(ref.db);
        record[cWho] = office.ownerId(ref.owner);
        record[cCompany] =
            business ? QString::fromUtf8(kCompanyStems[stem]) + QLatin1Char(' ') + pick(random, kCompanySuffixes)
                     : QString();
        record[cFirst] = QString::fromUtf8(kFirstNames[first]);
        record[cLast] = QString::fromUtf8(kLastNames[last]);
        // Odd first-name indexes get "Ms."; the others get "Dr." 10% of the time and "Mr."
        // otherwise.
        record[cSalutation] = QString::fromLatin1(first % 2 ? "Ms." : (chance(random, 10) ? "Dr." : "Mr."));
        record[cTitle] = business ? pick(random, kTitles) : QString();
        record[cAddress1] = QStringLiteral("%1 %2 %3")
                                .arg(1 + random.bounded(2400))
                                .arg(pick(random, kStreets), pick(random, kStreetKinds));
        record[cAddress2] =
            business && chance(random, 25) ? QStringLiteral("Suite %1").arg(100 + random.bounded(800)) : QString();
        record[cCity] = QString::fromLatin1(place.city);
        record[cState] = QString::fromLatin1(place.state);
        // Two zero-padded random digits are appended to the place's ZIP prefix, so each place
        // yields up to 100 codes.
        record[cZip] =
            QString::fromLatin1(place.zip) + QStringLiteral("%1").arg(random.bounded(100), 2, 10, QLatin1Char('0'));
        record[cCountry] = QStringLiteral("USA");
        record[cPhone] = phone(area);
        record[cFax] = business && chance(random, 40) ? phone(area) : QString();
        record[cMobile] = chance(random, 50) ? phone(201 + random.bounded(780)) : QString();
        record[cEmail] = chance(random, 80)
                             ? firstMail[first] + QLatin1Char('.') + lastMail[last] + QLatin1Char('@') +
                                   (business ? stemMail[stem] + QStringLiteral(".com") : QStringLiteral("mail.example"))
                             : QString();
        record[cCategory] = category;
        record[cCreated] = day;
        // The change date lies from the creation day to today inclusive. The creation day is at
        // least one day back, so daysTo is never below 1 and LastChanged never precedes Created.
        record[cChanged] =
            QDateTime(day.addDays(random.bounded(int(day.daysTo(office.today)) + 1)), officeTime(random));
        // Only "Customer" contacts get a balance, from 0.00 to 4999.99 in cents.
        record[cBalance] = category == QLatin1String("Customer") ? random.bounded(500000) / 100.0 : 0.0;
        record[cNoMail] = chance(random, 5);
        record[cNotes] = chance(random, 35) ? pick(random, kContactNotes) : QString();
        w.write(record);
    });
}

void fillEvents(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kEventStream);
    const int cKey = w.column("erecno"), cDb = w.column("DB"), cRecno = w.column("recno"), cWho = w.column("who"),
              cType = w.column("etype"), cCompleted = w.column("completed"), cDate = w.column("EventDate"),
              cTime = w.column("EventTime"), cDuration = w.column("Duration"), cPriority = w.column("Priority"),
              cRegarding = w.column("Regarding"), cAmount = w.column("Amount"), cDone = w.column("DoneDate"),
              cCreated = w.column("Created"), cNotes = w.column("Notes");
    // Types: call, letter, meeting, to-do, quote, sale, note; cumulative shares in percent.
    static const int kShares[7] = {35, 50, 65, 80, 87, 92, 100};
    static const int kMinutes[7] = {10, 0, 60, 30, 0, 0, 0};

    const qint64 span = 3 * 365;
    QVariantList record = w.blankRecord();
    writeInDayOrder(
        office.options.events, office.today.addDays(-span), span, random,
        [&](const QString& key, const QDate& created) {
            // upper_bound finds the first cumulative share above the roll. Roll 34 gives type 0
            // and roll 35 gives type 1 (35 is not above 35), while 92..99 give type 6, a share of
            // 8%.
            const int roll = random.bounded(100);
            const int type = int(std::upper_bound(std::begin(kShares), std::end(kShares), roll) - std::begin(kShares));
            const QDate date = created.addDays(random.bounded(46));
            // Left invalid for an empty completed. Type 6 is always true. Past dates are true 93%,
            // false 5% and empty 2%. Dates from today on are false 95% and empty 5%.
            QVariant completed;
            if (type == 6)
                completed = true;
            else if (date < office.today) {
                const int done = random.bounded(100);
                if (done < 93)
                    completed = true;
                else if (done < 98)
                    completed = false;
            } else if (chance(random, 95))
                completed = false;

            // When there are contacts, the event takes its database, recno and usually its owner
            // from one of them, so it points at an existing contact.
            if (!office.contacts.empty()) {
                const ContactRef& contact = office.contacts[size_t(random.bounded(qint64(office.contacts.size())))];
                record[cDb] = office.dbCode(contact.db);
                record[cRecno] = contact.recno();
                // 80% of events belong to the contact's owner, which may be the former user or
                // nobody; the rest go to a random user.
                record[cWho] = chance(random, 80) || office.users.isEmpty()
                                   ? office.ownerId(contact.owner)
                                   : office.users[random.bounded(int(office.users.size()))].who;
            } else {
                record[cDb] = office.databases.isEmpty()
                                  ? QString()
                                  : office.databases[random.bounded(int(office.databases.size()))].code;
                record[cRecno] = QVariant();
                record[cWho] =
                    office.users.isEmpty() ? QString() : office.users[random.bounded(int(office.users.size()))].who;
            }
            record[cKey] = key;
            record[cType] = type;
            record[cCompleted] = completed;
            record[cDate] = date;
            // Half-hour slots from 08:00 to 17:30.
            record[cTime] = QTime(8, 0).addSecs(1800 * random.bounded(20));
            // Types with a base duration get the base plus 0..25 minutes in steps of 5; a call,
            // for example, lasts 10..35 minutes. The others get 0.
            record[cDuration] = kMinutes[type] ? kMinutes[type] + 5 * random.bounded(6) : 0;
            record[cPriority] = 1 + random.bounded(3);
            record[cRegarding] = QString::fromLatin1(kEventRegarding[type][random.bounded(4)]);
            // Only types 4 and 5 carry an amount, 500..19999.
            record[cAmount] = type == 4 || type == 5 ? (500 + random.bounded(19500)) * 1.0 : 0.0;
            // A done date is written only when completed is valid and true; false or empty
            // completions leave it null.
            record[cDone] = completed.isValid() && completed.toBool() ? QVariant(date) : QVariant();
            record[cCreated] = QDateTime(created, officeTime(random));
            record[cNotes] = chance(random, 30) ? pick(random, kEventNotes) : QString();
            w.write(record);
        });
}

// The indexes refer to positions in SystemFieldNames(), so they stay right only while that list
// keeps its order.
bool restrictedSystemRight(int k) {
    // Creating and deleting databases, transferring contacts and the setup screens.
    return k == 6 || k == 7 || k == 38 || k >= 42;
}

// One record per user, in user order. Every draw from this stream happens in a fixed order per
// user, so adding a draw shifts the values of all later users.
void fillUserPref(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kUserPrefStream);
    const QStringList& system = SystemFieldNames();
    for (int i = 0; i < office.users.size(); ++i) {
        const User& user = office.users[i];
        QVariantList r = w.blankRecord();
        auto set = [&](const char* name, const QVariant& value) { w.set(r, QString::fromLatin1(name), value); };
        const bool manager = user.department == QLatin1String("Management");

        set("Who", user.who);
        set("FullName", user.fullName);
        set("password", QString::fromLatin1(kUserPasswords[(i + 1) % words::count(kUserPasswords)]));
        set("SuperUser", user.supervisor);
        // A logged-in user keeps the machine they are on now. The newest user, never logged in,
        // keeps none, and everyone else gets a machine picked by their index.
        if (office.logins.contains(i))
            set("LogInMachineName", office.logins[i].machine);
        else if (!office.newestUser(i))
            set("LogInMachineName", QString::fromLatin1(kMachines[(i * 5 + 3) % words::count(kMachines)]));
        set("Department", user.department);
        set("Extension", QString::number(201 + i));
        set("showhint", true);
        set("Qanimation", i % 3 != 0);
        set("ViewStatus", true);
        set("ViewButtons", true);
        for (const char* name :
             {"AutoFollowCall", "AutoFollowLtr", "AutoFollowEmail", "AutoFollowEnv", "AutoFollowLabel"})
            set(name, chance(random, 25));
        for (int k = 0; k < system.size(); ++k) {
            // Supervisors and the Management department hold every system right. Others always
            // lose the restricted rights, and each other right is false 8% of the time.
            const bool allowed = user.supervisor || manager || !(restrictedSystemRight(k) || chance(random, 8));
            w.set(r, system[k], allowed);
        }
        set("ReturnAddress", QStringLiteral("%1\r\nAttn: %2\r\n120 Harbor Street\r\nPortland, ME 04101")
                                 .arg(QLatin1String(kOfficeName), user.fullName));

        set("comport", 1 + random.bounded(4));
        set("dialmethod", random.bounded(2));
        set("dialspeed", random.bounded(3));
        // Rows of carrier name, dial prefix and dial suffix; the user gets the first 1 to 5 rows,
        // in order.
        static const char* const kCarriers[5][3] = {{"Local", "9,", ""},
                                                    {"Long distance", "9,1", ""},
                                                    {"Calling card", "9,1800", ",,4471#"},
                                                    {"Fax line", "8,", ""},
                                                    {"International", "9,011", ""}};
        const int carriers = 1 + random.bounded(5);
        for (int c = 0; c < carriers; ++c) {
            const QString prefix = QStringLiteral("Carrier%1").arg(c + 1);
            w.set(r, prefix + "Name", QString::fromLatin1(kCarriers[c][0]));
            w.set(r, prefix + "Prefix", QString::fromLatin1(kCarriers[c][1]));
            w.set(r, prefix + "Suffix", QString::fromLatin1(kCarriers[c][2]));
        }
        set("Intndefault", 3);
        set("LDdefault", 2);
        set("LocalDefault", 1);

        for (const char* name : {"AutoNameCap", "AutoCompanyCap", "AutoAddressCap", "AutoCityCap", "AutoStateCap",
                                 "AutoCountryCap", "AutoTitleCap", "AutoZipCap"})
            set(name, !chance(random, 15));
        set("PromptForCopy", chance(random, 30));
        // The default city, state and ZIP are filled only when UseAddDefaults is on; DefCountry is
        // set either way.
        const bool defaults = chance(random, 50);
        set("UseAddDefaults", defaults);
        if (defaults) {
            set("DefCity", QStringLiteral("Portland"));
            set("DefState", QStringLiteral("ME"));
            set("DefZip", QStringLiteral("04101"));
        }
        set("DefCountry", QStringLiteral("USA"));
        set("UseEnter", chance(random, 40));

        // The WPPath chosen below matches this WordProc value, 1..3.
        const int wordProc = 1 + random.bounded(3);
        set("WordProc", wordProc);
        set("WPPath", QString::fromLatin1(wordProc == 1   ? "C:\\MSOFFICE\\WINWORD\\WINWORD.EXE"
                                          : wordProc == 2 ? "C:\\WPWIN\\WPWIN.EXE"
                                                          : "C:\\QUILL\\WRITE.EXE"));
        set("EnvelopeSize", 10);
        set("EnvelopeOrient", random.bounded(2));
        set("EnvFontName", QStringLiteral("Arial"));
        set("EnvFontSize", 12);
        set("EnvFontColor", 0);
        set("EnvFontStyle", 0);
        set("RepFontName", QString::fromLatin1(chance(random, 50) ? "Times New Roman" : "Arial"));
        set("RepFontSize", 10);
        set("RepFontStyle", 0);
        set("RepFontColor", 0);

        set("AlarmCall", 5);
        set("AlarmMeeting", 15 * (1 + random.bounded(2)));
        set("AlarmTodo", 0);
        set("DurationCall", 10);
        set("DurationMeeting", 60);
        set("DurationTodo", 30);
        set("AlarmEnabled", !chance(random, 20));
        set("AlarmRepeat", chance(random, 30));
        set("AlarmWav", QStringLiteral("C:\\WINDOWS\\MEDIA\\DING.WAV"));

        set("WinFaxDateDefault", QDateTime(office.today.addDays(-random.bounded(700)), QTime(9, 0)));
        set("WinFaxTimeDefault", QDateTime(QDate(1899, 12, 30), QTime(17, 0)));
        set("WinFaxPath", QStringLiteral("C:\\WINFAX"));
        set("WinFaxPrinter", QStringLiteral("WinFax"));
        set("WinFaxUseAttach", false);
        set("WinFaxUseCover", true);
        set("WinFaxCover", QStringLiteral("STANDARD.CVP"));
        set("WinFaxCoverMemo", QStringLiteral("Please call on receipt."));
        set("WinFaxResolution", QStringLiteral("Fine"));
        set("WinFaxShowPreview", chance(random, 50));

        set("CoStarProgram", QStringLiteral("C:\\COSTAR\\LABELWIN.EXE"));
        set("CoStarPathname", QStringLiteral("C:\\COSTAR"));
        set("CoStarLabelFile", QStringLiteral("ADDRESS.LBL"));
        set("CoStarTemplateName", QStringLiteral("Standard"));
        set("CoStarHide", false);
        set("CoStarHistory", true);

        set("EmailPopServer", QStringLiteral("mail.harborlight.example"));
        set("EmailPopMailbox", user.who.toLower());
        set("EmailPopLogfile", QStringLiteral("C:\\QUILL\\MAIL.LOG"));
        set("EmailPopAttachments", QStringLiteral("C:\\QUILL\\ATTACH"));
        set("EmailPopDelete", chance(random, 50));
        set("EmailPopDetails", true);
        set("EmailMAPI", false);
        set("EmailSMTP", QStringLiteral("smtp.harborlight.example"));
        set("EmailName", user.fullName);
        set("EmailEncoding", QStringLiteral("MIME"));
        set("EmailCharSet", QStringLiteral("iso-8859-1"));

        set("DupCheck", true);
        set("DupCompany", true);
        set("DupAddress", chance(random, 50));
        set("DupIgnoreNum", false);
        set("DupIgnorePunct", true);
        set("DupWhileEditing", chance(random, 50));

        // Users cycle through the databases by index. With no databases, LastDB keeps the blank
        // record's value.
        if (!office.databases.isEmpty())
            set("LastDB", office.databases[i % office.databases.size()].code);
        set("StartScreen", random.bounded(3));
        if (chance(random, 50))
            set("Signature",
                QStringLiteral("Best regards,\r\n%1\r\n%2").arg(user.fullName, QLatin1String(kOfficeName)));
        // Reads back the password just set, so PwdChanged is written only for users who were given
        // a non-empty password.
        if (!r[w.column("password")].toString().isEmpty())
            set("PwdChanged", office.today.addDays(-random.bounded(400)));
        set("HourlyRate", 35.0 + random.bounded(50));
        set("Created", QDateTime(office.today.addDays(-300 - 3 * i), QTime(9, 30)));
        w.write(r);
    }
}

// Writes one record per (database, user) pair except those in missingPerm. With sweepWork, the
// former user's orphan record follows the users of the first database. A user of -1 stands for the
// former user and gets full rights.
void fillPerm(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kPermStream);
    const QStringList& rights = DataRightFieldNames();
    const QStringList& tabs = TabFieldNames();
    const QStringList& actions = ActionFieldNames();
    auto write = [&](const QString& db, const QString& who, int user) {
        const bool full = user < 0 || office.users[user].supervisor;
        QVariantList r = w.blankRecord();
        w.set(r, "DB", db);
        w.set(r, "Who", who);
        // The key date lies 30..929 days back.
        w.set(r, "twinfoldno", MakeTwinfoldKey(office.today.addDays(-30 - random.bounded(900)), random));
        w.set(r, "Access", full || !chance(random, 5));
        for (int k = 0; k < rights.size(); ++k) {
            // The data rights come in groups of four: view, add and change are kept for others
            // 100%, 95% and 95% of the time. Delete is kept 60% of the time, except in group 7 (k
            // = 28..31), where others never get delete.
            const int right = k % 4;  // view, add, change, delete
            const bool sales = k / 4 == 7;
            bool value = true;
            if (!full && right == 3)
                value = !sales && chance(random, 60);
            else if (!full && right > 0)
                value = chance(random, 95);
            w.set(r, rights[k], value);
        }
        // Only tabs whose names start with "Tab" can be turned off, 20% of the time, and only for
        // users without full rights.
        for (const QString& tab : tabs)
            w.set(r, tab, full || !(tab.startsWith(QLatin1String("Tab")) && chance(random, 20)));
        // Tabs added by a later host version, never set for the newest user.
        if (user >= 0 && office.newestUser(user)) {
            w.set(r, "DatesTab", QVariant());
            w.set(r, "CountTab", QVariant());
        }
        for (int k = 0; k < actions.size(); ++k)
            w.set(r, actions[k], full || (k >= 19 ? chance(random, 30) : chance(random, 95)));
        w.set(r, "Changed", QDateTime(office.today.addDays(-random.bounded(200)), QTime(10, 15)));
        w.set(r, "ChangedBy", QStringLiteral("ADM"));
        w.write(r);
    };
    for (int d = 0; d < office.databases.size(); ++d) {
        for (int u = 0; u < office.users.size(); ++u)
            if (!office.missingPerm.contains({d, u}))
                write(office.databases[d].code, office.users[u].who, u);
        if (d == 0 && office.options.sweepWork)
            write(office.databases[0].code, QString::fromLatin1(kFormerUser), -1);
    }
}

// One record per database, in database order. It needs contactsPerDb, so it runs after
// fillContacts.
void fillDatabase(Office& office, TableWriter& w) {
    for (int d = 0; d < office.databases.size(); ++d) {
        const Database& db = office.databases[d];
        QVariantList r = w.blankRecord();
        w.set(r, "DB", db.code);
        w.set(r, "Description", db.description);
        w.set(r, "Folder", QStringLiteral("F:\\QUILLARY\\") + db.code);
        w.set(r, "Owner", QStringLiteral("ADM"));
        // Databases are created 40 days apart, the first 2900 days ago.
        w.set(r, "Created", office.today.addDays(-2900 + 40 * d));
        w.set(r, "ReadOnly", db.code == QLatin1String("ALUMNI"));
        w.set(r, "RecordCount", office.contactsPerDb[d]);
        if (d == 0)
            w.set(r, "Notes", QStringLiteral("Everyone's day-to-day contacts.\r\nBacked up nightly."));
        w.write(r);
    }
}

// Writes one record per (database, user) pair except those in missingUserDb, plus the former
// user's orphan record in the first database with sweepWork. Login data comes from Office::logins
// and the newest-user rule.
void fillUserDb(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kUserDbStream);
    auto write = [&](int d, const QString& who, int user) {
        QVariantList r = w.blankRecord();
        w.set(r, "DB", office.databases[d].code);
        w.set(r, "Who", who);
        w.set(r, "twinfoldno", MakeTwinfoldKey(office.today.addDays(-30 - random.bounded(900)), random));
        // The former user (user -1) is never treated as the newest; find(-1) also finds no login,
        // so that record takes the ordinary branch.
        const bool neverIn = user >= 0 && office.newestUser(user);
        const auto login = office.logins.constFind(user);
        // Only the database the user is logged in to gets the current login time, from minutes
        // ago. Ordinary records are 2..121 days back, so this record is always the user's latest.
        if (login != office.logins.constEnd() && login->db == d) {
            w.set(r, "ntimes", 20 + random.bounded(400));
            w.set(r, "datelastlogin", login->at.date());
            w.set(r, "timelastlogin", login->at.time());
        } else if (neverIn) {
            w.set(r, "ntimes", 0);
        } else {
            w.set(r, "ntimes", 1 + random.bounded(400));
            w.set(r, "datelastlogin", office.today.addDays(-2 - random.bounded(120)));
            w.set(r, "timelastlogin", officeTime(random));
        }
        const bool large = chance(random, 20);
        w.set(r, "FontDataName", QString::fromLatin1(large ? "Tahoma" : "Arial"));
        w.set(r, "FontDataSize", large ? 10 : 9);
        w.set(r, "FontDataColor", 0);
        w.set(r, "FontDataStyle", 0);
        w.set(r, "FontLabelName", QStringLiteral("Arial"));
        w.set(r, "FontLabelSize", 9);
        w.set(r, "FontLabelColor", 0);
        w.set(r, "FontLabelStyle", 1);
        w.set(r, "FontGridName", QStringLiteral("MS Sans Serif"));
        w.set(r, "FontGridSize", 8);
        w.set(r, "FontGridColor", 0);
        w.set(r, "FontGridStyle", 0);
        w.set(r, "ShowToolbar", true);
        w.set(r, "ShowGridLines", chance(random, 50));
        w.set(r, "SortByCompany", chance(random, 40));
        w.set(r, "ConfirmDelete", true);
        // The newest user, never logged in, has no last record; others have one 70% of the time
        // when there are contacts.
        if (!neverIn && !office.contacts.empty() && chance(random, 70))
            w.set(r, "LastRecno", office.contacts[size_t(random.bounded(qint64(office.contacts.size())))].recno());
        w.set(r, "LastTab", random.bounded(5));
        w.set(r, "SplitterPos", 0.35);
        w.write(r);
    };
    for (int d = 0; d < office.databases.size(); ++d) {
        for (int u = 0; u < office.users.size(); ++u)
            if (!office.missingUserDb.contains({d, u}))
                write(d, office.users[u].who, u);
        if (d == 0 && office.options.sweepWork)
            write(0, QString::fromLatin1(kFormerUser), -1);
    }
}

// One record per logged-in user. Sorting the QHash keys puts them in user order, which a QHash
// alone would not do.
void fillUsersOn(Office& office, TableWriter& w) {
    QList<int> on = office.logins.keys();
    std::sort(on.begin(), on.end());
    for (int user : on) {
        const Login& login = office.logins[user];
        QVariantList r = w.blankRecord();
        w.set(r, "Who", office.users[user].who);
        w.set(r, "MachineName", login.machine);
        w.set(r, "DB", office.dbCode(login.db));
        w.set(r, "LogInDate", login.at.date());
        w.set(r, "LogInTime", login.at.time());
        w.set(r, "Program", QStringLiteral("Quillary 4.2"));
        w.write(r);
    }
}

// A single record; the office name and the force-off fields match the fixed values used elsewhere
// in this file.
void fillSettings(Office& office, TableWriter& w) {
    QVariantList r = w.blankRecord();
    w.set(r, "CompanyName", QString::fromLatin1(kOfficeName));
    w.set(r, "SerialNo", QStringLiteral("QP4-0031-7718"));
    w.set(r, "Version", QStringLiteral("4.2"));
    w.set(r, "MaxUsers", 25);
    w.set(r, "ForceOff", false);
    w.set(r, "forceWho", QStringLiteral("ADM"));
    w.set(r, "forceDate", office.today.addDays(-23));
    w.set(r, "forceTime", QTime(17, 45));
    w.set(r, "forceReason", QStringLiteral("Server maintenance tonight; back on at 7:00 tomorrow."));
    w.set(r, "forceWarn", 5);
    w.set(r, "ForcePlay", false);
    w.set(r, "ForceRepeat", false);
    w.set(r, "DateFormat", QStringLiteral("MM/dd/yyyy"));
    w.set(r, "LastBackup", QDateTime(office.today.addDays(-1), QTime(23, 0)));
    w.set(r, "DefaultRate", 45.0);
    w.write(r);
}

void fillHolidays(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kHolidayStream);
    // Each holiday lasts 1..14 days and counts its length minus two days per full week: 14 days
    // count 10, 6 days count 6. Holidays that have already started are always approved, and future
    // ones 70% of the time.
    auto write = [&](const QString& who, int startOffset) {
        const QDate start = office.today.addDays(startOffset);
        const int length = 1 + random.bounded(14);
        const bool approved = start < office.today || chance(random, 70);
        QVariantList r = w.blankRecord();
        // The key is dated 30..89 days before the start, as if the request were made ahead.
        w.set(r, "twinfoldno", MakeTwinfoldKey(start.addDays(-30 - random.bounded(60)), random));
        w.set(r, "who", who);
        w.set(r, "StartDate", start);
        w.set(r, "EndDate", start.addDays(length - 1));
        w.set(r, "Days", double(length - 2 * (length / 7)));
        w.set(r, "Description", pick(random, kHolidays));
        w.set(r, "Approved", approved);
        if (approved)
            w.set(r, "ApprovedBy", QStringLiteral("ADM"));
        w.write(r);
    };
    for (int u = 0; u < office.users.size(); ++u) {
        // Each user gets 0..3 holidays, but ADM (index 0) always gets at least one; starts lie up
        // to 240 days either side of today.
        const int count = qMax(random.bounded(4), u == 0 ? 1 : 0);
        for (int h = 0; h < count; ++h) write(office.users[u].who, random.bounded(481) - 240);
    }
    if (office.options.sweepWork)
        write(QString::fromLatin1(kFormerUser), -400);
}

void fillSteps(Office& office, TableWriter& w) {
    // Without users there is no owner to give, so no steps are written. planSteps then stays
    // empty, and fillActions writes nothing either.
    if (office.users.isEmpty())
        return;
    QRandomGenerator random = stream(office.options.seed, kStepStream);
    struct Step {
        int kind, offset;
        const char* description;
        const char* templateFile;
    };
    // Each plan has exactly four steps with fixed kinds and day offsets; negative offsets place a
    // step before the date it counts from.
    struct Plan {
        const char* name;
        Step steps[4];
    };
    static const Plan kPlans[3] = {
        {"New customer welcome",
         {{1, 0, "Welcome letter", "C:\\QUILL\\LETTERS\\WELCOME.DOC"},
          {0, 3, "Courtesy call", ""},
          {3, 14, "Offer the training day", ""},
          {0, 30, "How are things going?", ""}}},
        {"Trade show follow-up",
         {{1, 1, "Thank you for visiting our stand", "C:\\QUILL\\LETTERS\\SHOWTHX.DOC"},
          {0, 7, "Follow-up call", ""},
          {4, 14, "Send a quote", "C:\\QUILL\\LETTERS\\QUOTE.DOC"},
          {0, 28, "Close or drop", ""}}},
        {"Renewal reminder",
         {{1, -60, "Renewal notice", "C:\\QUILL\\LETTERS\\RENEW1.DOC"},
          {0, -30, "Renewal call", ""},
          {1, -7, "Last reminder", "C:\\QUILL\\LETTERS\\RENEW2.DOC"},
          {3, 0, "Suspend support if not renewed", ""}}},
    };
    for (int p = 0; p < 3; ++p) {
        // Plans go to users 1, 2 and 3 when they exist. In a smaller office they fall back to the
        // last user, and with only ADM every plan is ADM's.
        const QString owner = office.users[qMin(p + 1, int(office.users.size()) - 1)].who;
        for (int s = 0; s < 4; ++s) {
            const Step& step = kPlans[p].steps[s];
            QVariantList r = w.blankRecord();
            w.set(r, "twinfoldno", MakeTwinfoldKey(office.today.addDays(-400 - random.bounded(300)), random));
            w.set(r, "PlanName", QString::fromLatin1(kPlans[p].name));
            w.set(r, "StepNo", s + 1);
            w.set(r, "who", owner);
            w.set(r, "StepKind", step.kind);
            w.set(r, "DayOffset", step.offset);
            w.set(r, "Description", QString::fromLatin1(step.description));
            w.set(r, "Template", QString::fromLatin1(step.templateFile));
            w.write(r);
            // Recorded in write order so that fillActions can refer only to steps that exist in
            // STEPS.DB.
            office.planSteps << PlanStep{QString::fromLatin1(kPlans[p].name), s + 1};
        }
    }
}

void fillActions(Office& office, TableWriter& w) {
    // Needs both plan steps and contacts; it relies on fillSteps and fillContacts having run
    // earlier in writeAll.
    if (office.planSteps.isEmpty() || office.contacts.empty())
        return;
    QRandomGenerator random = stream(office.options.seed, kActionStream);
    // One action per four contacts, rounded down: 200 contacts give 50 actions and 3 give none.
    // The contacts are drawn at random, so some get several actions and others none.
    const qint64 count = qint64(office.contacts.size()) / 4;
    for (qint64 i = 0; i < count; ++i) {
        const ContactRef& contact = office.contacts[size_t(random.bounded(qint64(office.contacts.size())))];
        const PlanStep& step = office.planSteps[random.bounded(int(office.planSteps.size()))];
        // Due dates range from 90 days back to 45 days ahead. Only past ones can be done, 85% of
        // the time, with a done date 0..2 days after the due date.
        const QDate due = office.today.addDays(random.bounded(136) - 90);
        const bool done = due < office.today && chance(random, 85);
        QVariantList r = w.blankRecord();
        w.set(r, "twinfoldno", MakeTwinfoldKey(due.addDays(-random.bounded(60)), random));
        w.set(r, "who", office.ownerId(contact.owner));
        w.set(r, "DB", office.dbCode(contact.db));
        w.set(r, "recno", contact.recno());
        w.set(r, "PlanName", step.plan);
        w.set(r, "StepNo", step.stepNo);
        w.set(r, "DueDate", due);
        w.set(r, "Done", done);
        if (done)
            w.set(r, "DoneDate", due.addDays(random.bounded(3)));
        if (chance(random, 15))
            w.set(r, "Notes", QStringLiteral("Done by phone."));
        w.write(r);
    }
}

// One record per user, in user order. Logged-in users are always "In"; the others are in 60% of
// the time.
void fillInOut(Office& office, TableWriter& w) {
    QRandomGenerator random = stream(office.options.seed, kInOutStream);
    static const char* const kAway[4] = {"At the trade show", "Customer visit", "On holiday", "Working from home"};
    for (int u = 0; u < office.users.size(); ++u) {
        const bool in = office.logins.contains(u) || chance(random, 60);
        QVariantList r = w.blankRecord();
        w.set(r, "Who", office.users[u].who);
        w.set(r, "Status", QString::fromLatin1(in ? "In" : "Out"));
        // "In" users arrived today; "Out" users left 0..2 days ago and get a return date and a
        // reason.
        w.set(r, "Since",
              QDateTime(office.today.addDays(in ? 0 : -random.bounded(3)),
                        QTime(8, 0).addSecs(60 * random.bounded(120))));
        if (!in) {
            w.set(r, "ReturnDate", office.today.addDays(1 + random.bounded(5)));
            w.set(r, "ReturnTime", QTime(9, 0));
            w.set(r, "Message", QString::fromLatin1(kAway[random.bounded(4)]));
        }
        w.write(r);
    }
}

// Each user marks 0..4 contacts picked at random, so a contact can be marked twice by the same
// user.
void fillMarks(Office& office, TableWriter& w) {
    if (office.contacts.empty())
        return;
    QRandomGenerator random = stream(office.options.seed, kMarkStream);
    for (int u = 0; u < office.users.size(); ++u) {
        const int count = random.bounded(5);
        for (int m = 0; m < count; ++m) {
            const ContactRef& contact = office.contacts[size_t(random.bounded(qint64(office.contacts.size())))];
            QVariantList r = w.blankRecord();
            w.set(r, "Who", office.users[u].who);
            w.set(r, "DB", office.dbCode(contact.db));
            w.set(r, "recno", contact.recno());
            w.set(r, "Marked", QDateTime(office.today.addDays(-random.bounded(30)), officeTime(random)));
            w.write(r);
        }
    }
}

// Looks up the definition by file name and dereferences it; it is called only with the names
// listed in writeAll.
const TableDef& def(const char* fileName) {
    return *FindTableDef(QString::fromLatin1(fileName));
}

}  // namespace

namespace {

// The tables in creation order, each made by makeTable with its fill.
void writeAll(const CreateOptions& options,
              const std::function<void(const TableDef&, const std::function<void(TableWriter&)>&)>& makeTable) {
    // One Office for the whole run: the fills share it, so CONTACT.DB must come before EVENT.DB,
    // DATABASE.DB, USERDB.DB, ACTIONS.DB and MARKS.DB, and STEPS.DB before ACTIONS.DB.
    Office office(options);
    // Wraps a fill so that makeTable, which only knows TableWriter, can call it with the shared
    // Office.
    auto write = [&](const char* fileName, void (*fill)(Office&, TableWriter&)) {
        makeTable(def(fileName), [&](TableWriter& w) { fill(office, w); });
    };
    // Contacts come first: the tables after them refer to contacts.
    write("CONTACT.DB", fillContacts);
    write("EVENT.DB", fillEvents);
    write("USERPREF.DB", fillUserPref);
    write("PERM.DB", fillPerm);
    write("DATABASE.DB", fillDatabase);
    write("USERDB.DB", fillUserDb);
    write("USERSON.DB", fillUsersOn);
    write("SETTINGS.DB", fillSettings);
    write("HOLIDAY.DB", fillHolidays);
    write("STEPS.DB", fillSteps);
    write("ACTIONS.DB", fillActions);
    write("INOUT.DB", fillInOut);
    write("MARKS.DB", fillMarks);
    // The journal table is created with no fill, so merge.db holds no records.
    if (options.journal)
        makeTable(JournalTableDef(), [](TableWriter&) {});
}

}  // namespace

// The file variant: each table goes through writeTable, so made lists every file this call
// created, for the caller to remove on failure.
void WriteSampleTables(const InstallationPaths& paths, const CreateOptions& options, const TablePasswords& passwords,
                       QStringList& made) {
    writeAll(options, [&](const TableDef& table, const std::function<void(TableWriter&)>& fill) {
        writeTable(table, paths, passwords, made, fill);
    });
}

// The server variant: each table gets its own writer on the schema and is committed before the
// next table starts; nothing is listed for cleanup here.
void WriteSampleTables(tables::ServerConnection& server, const QString& schema, const CreateOptions& options) {
    writeAll(options, [&](const TableDef& table, const std::function<void(TableWriter&)>& fill) {
        TableWriter writer(table, server, schema);
        fill(writer);
        writer.commit();
    });
}

}  // namespace quillsim
