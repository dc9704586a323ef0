#pragma once
// What the two archive fuzz targets share: the registry as a host sets it up
// (every registration of the library, one host class of its own, then
// xtti::Initialise()), the silenced debugger output and message box, the log
// manager's stack history filled before the first input, the choice of the
// static type from the input, and the release of a loaded object through its
// stored type.
//
// The host class "Booking" (code 1700) holds a Date, which no registered type
// of the library holds, and has a conversion table whose ConvertFrom takes
// any stored element that matches no member.

#include "artnet/artnet_types.h"
#include "messaging/messaging_types.h"
#include "os/debug_output.h"
#include "os/dialogue.h"
#include "os/log_history_test_support.h"
#include "os/os_types.h"
#include "kivlib/exception.h"
#include "xtti/binary_archive.h"
#include "xtti/registered_types.h"
#include "xtti/text_forms.h"
#include "xtti/type_reg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive_fuzz {

struct Booking {
    Date when;
    uint32_t room = 0;
};

inline bool TakeAnything(void*, const xtti::type_reg&, uint16_t, void*) { return true; }
inline void* NewBooking(const xtti::type_reg&) { return new Booking(); }
inline void DeleteBooking(void* object, const xtti::type_reg&) { delete static_cast<Booking*>(object); }

inline const xtti::class_entry kBookingEntries[] = {
    {offsetof(Booking, when), 0, 40, 1, u"when", 0},
    {offsetof(Booking, room), 0, 22, 2, u"room", 0},
};
inline const xtti::conversion_table kBookingConversions = {nullptr, nullptr, TakeAnything, 0};
inline const xtti::class_layout kBookingLayout = {2, 0, kBookingEntries, 0, &kBookingConversions};
inline const xtti::type_reg g_booking(1700, "Booking", sizeof(Booking), 0, &kBookingLayout, nullptr, xtti::save_class,
                                      xtti::load_class, xtti::save_class_text, xtti::load_class_text, nullptr,
                                      nullptr, NewBooking, DeleteBooking, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, 0);

// The codes under which something is registered (aliases included), ascending.
inline std::vector<uint32_t> g_codes;

inline int Quiet(const char16_t*, const char16_t*) { return 0; }

inline void Initialise()
{
    // The skip and load logs, and the boxes of stepped-over failures, would
    // cost more than the loads under test (the default box starts a program).
    Os::SetDebugSinkForTesting([](const char*, unsigned) {});
    Os::test_support::FillStackHistory();
    Os::DialogueHooks.m_message = Quiet;
    xtti::LinkRegisteredTypes();
    ArtNet::LinkRegisteredTypes();
    Os::LinkRegisteredTypes();
    Vek::LinkRegisteredTypes();
    xtti::Initialise();
    for (uint32_t code = 1; code < xtti::type_code_limit; ++code) {
        if (xtti::Find(code) != nullptr)
            g_codes.push_back(code);
    }
}

// The static code that two input bytes choose: the code they hold, big-endian,
// modulo the code limit, or the next registered code above it (wrapping).
inline uint32_t StaticCode(const uint8_t* data)
{
    const uint32_t wanted = (uint32_t(data[0]) << 8 | data[1]) % xtti::type_code_limit;
    const auto next = std::lower_bound(g_codes.begin(), g_codes.end(), wanted);
    return next != g_codes.end() ? *next : g_codes.front();
}

// The start of the whole object of stored type `dynamicCode` whose static
// sub-object a load returned.
inline void* WholeObject(void* object, uint32_t dynamicCode, uint32_t staticCode)
{
    const xtti::type_reg& dynamicType = xtti::Lookup(dynamicCode);
    const xtti::type_reg& staticType = xtti::Lookup(staticCode);
    uint32_t offset = 0;
    if (dynamicType.m_code != staticType.m_code && xtti::FindMember(dynamicType, staticType.m_code, offset) == nullptr)
        __builtin_trap(); // a load gave an object that is not of the static type
    return static_cast<char*>(object) - offset;
}

// A loaded object, released through its stored type.
class loaded {
public:
    loaded(void* object, uint32_t dynamicCode, uint32_t staticCode)
        : m_object(object), m_dynamicCode(dynamicCode), m_staticCode(staticCode)
    {
    }
    loaded(const loaded&) = delete;
    loaded& operator=(const loaded&) = delete;
    ~loaded()
    {
        if (m_object == nullptr)
            return;
        const xtti::type_reg& type = xtti::Lookup(m_dynamicCode);
        type.Delete(WholeObject(m_object, m_dynamicCode, m_staticCode), type);
    }

    void* get() const { return m_object; }

private:
    void* m_object;
    uint32_t m_dynamicCode;
    uint32_t m_staticCode;
};

} // namespace archive_fuzz
