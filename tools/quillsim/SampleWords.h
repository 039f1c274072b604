#pragma once
// Word lists from which the sample office is made: staff, contact databases, people, companies,
// addresses and the phrases of events and notes.

#include <cstddef>

namespace quillsim::words {

struct StaffMember {
    const char* who;
    const char* fullName;
    const char* department;
};
struct ContactDatabase {
    const char* code;
    const char* description;
};
struct Place {
    const char* city;
    const char* state;
    const char* zip;  // first digits; the rest is made up
};

template <typename T, std::size_t N>
constexpr std::size_t count(const T (&)[N]) {
    return N;
}

extern const StaffMember kStaff[32];
extern const ContactDatabase kDatabases[8];
extern const char* const kFirstNames[60];
extern const char* const kLastNames[72];
extern const char* const kCompanyStems[48];
extern const char* const kCompanySuffixes[10];
extern const char* const kTitles[18];
extern const char* const kStreets[30];
extern const char* const kStreetKinds[8];
extern const Place kPlaces[30];
extern const char* const kCategories[7];
extern const char* const kContactNotes[16];
extern const char* const kEventRegarding[7][4];  // by event type: call, letter, meeting, to-do, quote, sale, note
extern const char* const kEventNotes[12];
extern const char* const kMachines[12];
extern const char* const kHolidays[8];
extern const char* const kUserPasswords[10];  // the host application's login passwords; "" = none

}  // namespace quillsim::words
