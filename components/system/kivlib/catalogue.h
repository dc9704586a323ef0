#pragma once
// The text catalogue: the numbered user-visible texts. The framework itself
// shows only a few of them; the rest belong to a larger suite and are kept
// only as a count, so they have no text here.

#include <cstdint>

namespace kiv {

// The table of texts indexed by id; an id without a text holds null.
extern const char16_t* const* Catalogue;
// The number of ids in the table.
extern uint32_t CatalogueSize;

// The ids the framework uses.
namespace catalogue_id {
constexpr uint32_t ok = 75;
constexpr uint32_t trap_report = 320;
constexpr uint32_t fatal_error = 322;
constexpr uint32_t collapse = 1117;
constexpr uint32_t invalid = 1310;
constexpr uint32_t details = 1455;
constexpr uint32_t loading = 2201;
} // namespace catalogue_id

// The text of an id; null for an id without a text or beyond the table.
const char16_t* catalogue_text(uint32_t id);
// The same from the texts stored with the library, whatever table a host
// installed in Catalogue; ids from 0 to stored_catalogue_size - 1.
const char16_t* stored_catalogue_text(uint32_t id);
constexpr uint32_t stored_catalogue_size = 2308;

// A user-visible text given as a number: a value below CatalogueSize is a
// catalogue id, any other value the address of a wide literal.
const char16_t* catalogue_or_literal(uintptr_t value);

} // namespace kiv
