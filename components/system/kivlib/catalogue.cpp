/*
 * Builds the library's stored catalogue at compile time as a sparse table of wide texts indexed by
 * id. It is reached through the Catalogue pointer and the CatalogueSize count, so a host can
 * install its own table. stored_catalogue_text reads the built-in table whatever is installed.
 */
#include "kivlib/catalogue.h"

#include <array>

namespace kiv {

namespace {

using Texts = std::array<const char16_t*, stored_catalogue_size>;

constexpr Texts MakeTexts()
{
    // Value-initialised, so every id not assigned below stays null.
    Texts texts{};
    texts[catalogue_id::ok] = u"Ok";
    texts[catalogue_id::trap_report] = u"Error:  %3\nFile:  %2, Line:  %1\nVersion:  %4";
    texts[catalogue_id::fatal_error] = u"Fatal Error";
    texts[catalogue_id::collapse] = u"Collapse";
    texts[catalogue_id::invalid] = u"#Invalid#";
    texts[catalogue_id::details] = u"Details";
    texts[catalogue_id::loading] = u"Loading";
    return texts;
}

// Constant-initialised, so the table and its count are in place before any
// static initialiser of another file reads them.
constexpr Texts kTexts = MakeTexts();

} // namespace

const char16_t* const* Catalogue = kTexts.data();
uint32_t CatalogueSize = static_cast<uint32_t>(kTexts.size());

const char16_t* catalogue_text(uint32_t id)
{
    if (Catalogue == nullptr || id >= CatalogueSize)
        return nullptr;
    return Catalogue[id];
}

const char16_t* stored_catalogue_text(uint32_t id)
{
    return id < kTexts.size() ? kTexts[id] : nullptr;
}

const char16_t* catalogue_or_literal(uintptr_t value)
{
    // With the stored table, 75 yields "Ok", while 2308 and above come back unchanged as
    // addresses.
    if (value < CatalogueSize)
        return catalogue_text(static_cast<uint32_t>(value));
    return reinterpret_cast<const char16_t*>(value);
}

} // namespace kiv
