/*
 * Fixed word tables for building the sample office's records: staff members, contact databases,
 * parts of people's and company names, job titles, street and city parts, categories, free-text
 * notes, event subjects, machine names, holiday texts and user passwords. The file holds only
 * constant data and no code. Every array is declared with an explicit size, so in C++ an extra
 * initializer fails to compile, while a missing one leaves the trailing slots value-initialized
 * instead of raising an error. When adding or removing an entry, change the declared size here and
 * in SampleWords.h together.
 */
#include "SampleWords.h"

namespace quillsim::words {

// Each entry starts with an upper-case code of two or three letters, and the 32 codes are all
// distinct. The second field is a person's name or a shared desk such as the reception or
// web-leads entries. The third field is one of six department names that repeat across entries.
const StaffMember kStaff[32] = {
    {"ADM", "Office Administrator", "Administration"},
    {"JS", "John Smith", "Sales"},
    {"MKT", "Marketing Desk", "Marketing"},
    {"KL", "Karen Lopez", "Support"},
    {"RT", "Robert Tanaka", "Sales"},
    {"ANN", "Ann Novak", "Accounts"},
    {"DW", "David Wright", "Management"},
    {"PM", "Priya Mehta", "Marketing"},
    {"TO", "Tom O'Brien", "Support"},
    {"SB", "Sara Berg", "Sales"},
    {"MJ", "Maria Jensen", "Accounts"},
    {"LF", "Luis Fernandez", "Sales"},
    {"CH", "Chen Hui", "Support"},
    {"EB", "Emma Brown", "Marketing"},
    {"GK", "George Kim", "Sales"},
    {"HS", "Helen Schulz", "Management"},
    {"IW", "Ian Walsh", "Support"},
    {"JP", "Julia Petrova", "Sales"},
    {"KM", "Kofi Mensah", "Accounts"},
    {"LR", "Laura Rossi", "Marketing"},
    {"MB", "Mark Bauer", "Sales"},
    {"NA", "Nina Alvarez", "Support"},
    {"OP", "Oscar Park", "Sales"},
    {"RC", "Rita Costa", "Accounts"},
    {"SV", "Sam Varga", "Support"},
    {"TL", "Tina Lindqvist", "Marketing"},
    {"UM", "Umar Malik", "Sales"},
    {"VH", "Vera Horvat", "Support"},
    {"WB", "Will Byrne", "Sales"},
    {"YS", "Yuki Sato", "Marketing"},
    {"REC", "Reception", "Administration"},
    {"WEB", "Web Leads", "Marketing"},
};

// The database codes are upper-case and at most seven characters long (SUPPORT, VENDORS, PARTNER).
// Each code is paired with a longer description.
const ContactDatabase kDatabases[8] = {
    {"MAIN", "Main contact list"},         {"SALES", "Sales prospects"},   {"SUPPORT", "Support customers"},
    {"VENDORS", "Suppliers and vendors"},  {"PRESS", "Press and media"},   {"EVENTS", "Trade show leads"},
    {"PARTNER", "Partners and resellers"}, {"ALUMNI", "Former customers"},
};

const char* const kFirstNames[60] = {
    "James",   "Mary",      "Robert",  "Patricia", "Michael", "Linda",  "William", "Barbara", "David",  "Susan",
    "Richard", "Jessica",   "Joseph",  "Sarah",    "Thomas",  "Karen",  "Charles", "Nancy",   "Daniel", "Lisa",
    "Matthew", "Betty",     "Anthony", "Sandra",   "Mark",    "Ashley", "Paul",    "Emily",   "Steven", "Donna",
    "Andrew",  "Michelle",  "Kenneth", "Carol",    "Joshua",  "Amanda", "Kevin",   "Melissa", "Brian",  "Deborah",
    "George",  "Stephanie", "Ahmed",   "Ingrid",   "Pedro",   "Mei",    "Olga",    "Raj",     "Fatima", "Sven",
    "Chloe",   "Hiroshi",   "Aisha",   "Lukas",    "Zoe",     "Marco",  "Elena",   "Noah",    "Grace",  "Ivan",
};

// A few names contain an apostrophe (O'Connor), a non-ASCII letter (Müller) or an inner space (van
// Dijk). Any code that quotes, encodes or splits these values must handle those characters.
const char* const kLastNames[72] = {
    "Johnson",   "Williams", "Brown",      "Jones",    "Garcia",    "Miller", "Davis",   "Rodriguez", "Martinez",
    "Hernandez", "Lopez",    "Gonzalez",   "Wilson",   "Anderson",  "Thomas", "Taylor",  "Moore",     "Jackson",
    "Martin",    "Lee",      "Perez",      "Thompson", "White",     "Harris", "Sanchez", "Clark",     "Ramirez",
    "Lewis",     "Robinson", "Walker",     "Young",    "Allen",     "King",   "Wright",  "Scott",     "Torres",
    "Nguyen",    "Hill",     "Flores",     "Green",    "Adams",     "Nelson", "Baker",   "Hall",      "Rivera",
    "Campbell",  "Mitchell", "Carter",     "Roberts",  "O'Connor",  "Müller", "Schmidt", "Dubois",    "Rossi",
    "Kowalski",  "Novak",    "Jansen",     "Larsen",   "Yamamoto",  "Singh",  "Okafor",  "Haddad",    "Silva",
    "Ivanova",   "McDonald", "Fitzgerald", "van Dijk", "Andersson", "Costa",  "Fischer", "Moreau",    "Kim",
};

// The last three stems already read as complete names, and two of them contain an ampersand. If a
// stem is joined with a suffix, it can produce "Baker & Sons Inc." or, with "& Co.", a name
// holding two ampersands.
const char* const kCompanyStems[48] = {
    "Acme",       "Blue Ridge", "Cedar",     "Summit",   "Pioneer",   "Harbor",      "Northwind",    "Redwood",
    "Silverline", "Crescent",   "Keystone",  "Lakeside", "Maple",     "Orion",       "Pinnacle",     "Riverbend",
    "Sterling",   "Tristar",    "Union",     "Vertex",   "Westfield", "Zenith",      "Atlas",        "Beacon",
    "Cobalt",     "Delta",      "Evergreen", "Falcon",   "Granite",   "Horizon",     "Ironwood",     "Juniper",
    "Kingsley",   "Liberty",    "Meridian",  "Nova",     "Oakmont",   "Prairie",     "Quarry",       "Rainier",
    "Sequoia",    "Tidewater",  "Upland",    "Valley",   "Willow",    "Yellowstone", "Baker & Sons", "Smith Brothers",
};

const char* const kCompanySuffixes[10] = {
    "Inc.", "Ltd", "LLC", "& Co.", "Corporation", "Group", "Supply", "Systems", "Partners", "Industries",
};

const char* const kTitles[18] = {
    "Owner",      "President", "Office Manager",    "Purchasing Manager", "Sales Director",  "Accountant",
    "IT Manager", "Buyer",     "Marketing Manager", "Operations Manager", "Director",        "Vice President",
    "Assistant",  "Editor",    "Engineer",          "Account Manager",    "General Manager", "Consultant",
};

// With 30 street names and the 8 kinds below, there are 240 distinct street-name pairs before any
// house number is added.
const char* const kStreets[30] = {
    "Main",     "Oak",    "Pine",   "Maple",  "Cedar",  "Elm",      "Washington", "Lake",    "Hill",     "Park",
    "Church",   "Mill",   "River",  "Spring", "Sunset", "Highland", "Jefferson",  "Lincoln", "Franklin", "Madison",
    "Chestnut", "Walnut", "Willow", "Forest", "Meadow", "Ridge",    "Valley",     "Bridge",  "Market",   "Harbor",
};

const char* const kStreetKinds[8] = {"Street", "Avenue", "Road", "Lane", "Drive", "Boulevard", "Court", "Way"};

// Each place is a city, a two-letter state code and a three-digit prefix. The prefix is kept as
// text so that a leading zero survives, as in "054", "061" and "041". Portland appears twice, once
// with OR and once with ME, so the city alone does not identify an entry.
const Place kPlaces[30] = {
    {"Springfield", "IL", "627"}, {"Portland", "OR", "972"},  {"Austin", "TX", "787"},     {"Denver", "CO", "802"},
    {"Madison", "WI", "537"},     {"Albany", "NY", "122"},    {"Boise", "ID", "837"},      {"Columbus", "OH", "432"},
    {"Raleigh", "NC", "276"},     {"Tucson", "AZ", "857"},    {"Richmond", "VA", "232"},   {"Omaha", "NE", "681"},
    {"Burlington", "VT", "054"},  {"Savannah", "GA", "314"},  {"Spokane", "WA", "992"},    {"Des Moines", "IA", "503"},
    {"Santa Fe", "NM", "875"},    {"Duluth", "MN", "558"},    {"Charleston", "SC", "294"}, {"Lexington", "KY", "405"},
    {"Hartford", "CT", "061"},    {"Anchorage", "AK", "995"}, {"Fresno", "CA", "937"},     {"Pittsburgh", "PA", "152"},
    {"Knoxville", "TN", "379"},   {"Tulsa", "OK", "741"},     {"Reno", "NV", "895"},       {"Provo", "UT", "846"},
    {"Portland", "ME", "041"},    {"St. Louis", "MO", "631"},
};

const char* const kCategories[7] = {"Customer", "Prospect", "Vendor", "Press", "Partner", "Lead", "Former"};

// Sixteen notes of ordinary length. They contain commas and semicolons but no line breaks.
const char* const kContactNotes[16] = {
    "Prefers e-mail to phone calls.",
    "Met at the spring trade show; interested in the premium package.",
    "Decision maker is the owner; call before 10 am.",
    "Annual contract renews in March.",
    "Asked for a quote on 50 seats.",
    "Referred by a current customer.",
    "Do not call on Fridays.",
    "Send the catalogue every quarter.",
    "Has a second office in the same city.",
    "Billing goes to the accounts department.",
    "Very price sensitive; mention the volume discount.",
    "Uses a competitor's product today.",
    "Invite to the customer evening in autumn.",
    "Spanish speaking; Luis handles the account.",
    "Tax exempt; certificate on file.",
    "Long-standing customer since the first release.",
};

// The first index picks one of seven rows, and the four texts in a row share a kind. In order, the
// rows are calls, letters, meetings, tasks, quotes, sales and general notes. The second index runs
// from 0 to 3; for example, kEventRegarding[4][3] is "Revised quote".
const char* const kEventRegarding[7][4] = {
    {"Follow-up call", "Returned call about the invoice", "Introductory call", "Called about the renewal"},
    {"Sent brochure", "Thank-you letter", "Welcome pack", "Price list sent"},
    {"Product demonstration", "Quarterly review", "Lunch meeting", "On-site visit"},
    {"Send contract", "Prepare proposal", "Update address", "Check payment"},
    {"Quote for licences", "Quote for support plan", "Quote for training", "Revised quote"},
    {"Order placed", "Renewal signed", "Upgrade sold", "Training sold"},
    {"General note", "Changed contact person", "Moved offices", "Account on hold"},
};

// The tenth note holds an embedded CR LF pair, so it is a two-line value. Anything that stores,
// compares or displays it has to keep both characters.
const char* const kEventNotes[12] = {
    "Left a message with the assistant.",      "Wants to see the new version first.",
    "Agreed to a trial period of 30 days.",    "Budget is approved for next quarter.",
    "Needs sign-off from head office.",        "Very happy with the service so far.",
    "Asked for references in their industry.", "Will call back after the holidays.",
    "Discussed payment terms; 30 days net.",   "Sent follow-up by e-mail.\r\nNo answer yet.",
    "Meeting moved to the afternoon.",         "Interested in the mailing-label add-on.",
};

// Machine names are upper-case and use only letters, digits and hyphens.
const char* const kMachines[12] = {
    "FRONTDESK", "SALES-01", "SALES-02",   "SUPPORT-01", "ACCOUNTS",  "MKT-LAPTOP",
    "BOSS-PC",   "SALES-03", "SUPPORT-02", "TRAINING",   "WAREHOUSE", "HOME-VPN",
};

const char* const kHolidays[8] = {
    "Summer vacation", "Christmas break", "Long weekend",    "Family visit",
    "Training course", "Easter holiday",  "Conference trip", "Personal day",
};

// Four of the ten entries, at indexes 0, 3, 6 and 8, are empty strings. The other six are
// non-empty words, one of which ends in digits.
const char* const kUserPasswords[10] = {
    "", "tulip", "harbor", "", "sunrise", "maple12", "", "quartz", "", "bluebird",
};

}  // namespace quillsim::words
