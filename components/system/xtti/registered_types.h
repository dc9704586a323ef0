#pragma once
// The registry's own table of persistent types: the built-in numbers, the
// strings, the value, enum, class and container types and most aliases, each
// a static descriptor or alias registrar in registered_types.cpp. The Art-Net
// component, the Os layer and the messaging component register their own.
//
// Also the two enums and the class that no other component owns. Their
// registered names are their names here, so they live in the global namespace.

#include <cstdint>

// How a date is shown.
enum FDateFormat : uint32_t {
    DayMonthYear = 0,     // dd/mm/yy
    MonthDayYear = 1,     // mm/dd/yy
    DayMonthNameYear = 2, // dd month yy
    MonthNameDayYear = 3, // month dd yy
};

enum Month : uint32_t {
    January = 1,
    February,
    March,
    April,
    May,
    June,
    July,
    August,
    September,
    October,
    November,
    December,
};

// A calendar date. The registry reaches the members by offset and has no way
// to make one on its own (no New), so a Date is stored only inside a class.
struct Date {
    uint32_t day = 1;
    Month month = January;
    uint32_t year = 0;
};

namespace xtti {

// Does nothing. A reference to it links the registrations of
// registered_types.cpp into a program, where a static archive would otherwise
// leave them out.
void LinkRegisteredTypes();

} // namespace xtti
