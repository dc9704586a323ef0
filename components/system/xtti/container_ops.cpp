/*
 * Implements the container payloads over binary and text streams. A binary save writes the count,
 * then each element, then DELIMIT when the stream is tagged; a kiv::vector hands each element to
 * its element descriptor's own slots, while a standard container writes and reads whole object
 * records by the element code. Every load empties or clears the container first, so a failed or
 * refused count still leaves it empty, then reads until the count is met or the stream fails. The
 * text forms wrap the same element loops in a start tag carrying the count as a size attribute,
 * and the slot functions cast and forward to the typed ones.
 */
#include "xtti/container_ops.h"

#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "xtti/binary_archive.h"
#include "xtti/container_ops_internal.h"
#include "xtti/text_archive.h"
#include "xtti/text_forms.h"

#include <algorithm>
#include <type_traits>

namespace xtti {

namespace {

// The element type, taken from what a const begin() yields with reference and const removed; for
// std::set<unsigned int> that is unsigned int.
template <typename C>
using element_of = std::remove_const_t<std::remove_reference_t<decltype(*std::declval<const C&>().begin())>>;

// Stored counts come from outside the process: one that the vector could not
// hold must not reach its trap.
template <typename T>
bool FitsVector(uint32_t count)
{
    // The product is formed in 64 bits so it cannot wrap: a count of 0xFFFFFFFF with 4-byte
    // elements gives about 16 GiB, not a small wrapped size.
    return uint64_t(count) * sizeof(T) <= kiv::MAX_VECTOR_BYTES;
}

template <typename T>
void Empty(kiv::vector<T>& v)
{
    // Assigns a default-constructed vector rather than clearing, so the target ends in the same
    // state as a new one.
    v = kiv::vector<T>();
}

void FailTooLarge(kiv::istream& stream, uint32_t count)
{
    // The count replaces %1 in the message.
    kiv::text<char16_t> message(kiv::widen("vector of %1 elements exceeds the size limit"));
    message.arg(count);
    stream.fail(message.c_str());
}

// ---- Standard containers -----------------------------------------------------

// Empty, keeping a vector's block and making room for `count` elements, but
// never reserving more ahead than a damaged count could justify.
template <typename T>
void Prepare(std::vector<T>& v, uint32_t count)
{
    v.clear();
    // For a count of 0xFFFFFFFF this reserves only reserve_limit elements; the rest come by growth
    // as elements actually arrive. A block that is already large enough is kept as it is.
    const uint32_t room = std::min(count, kiv::reserve_limit);
    if (v.capacity() < room)
        v.reserve(room);
}

template <typename C>
void Prepare(C& c, uint32_t)
{
    // Lists and sets reserve nothing, so the count is not used.
    c.clear();
}

// A loaded element object, released with the element type's Delete.
class loaded_element {
public:
    loaded_element(void* object, const type_reg& type) : m_object(object), m_type(type) {}
    // Not copyable, so Delete runs once for each loaded object.
    loaded_element(const loaded_element&) = delete;
    loaded_element& operator=(const loaded_element&) = delete;
    // Frees the loaded object when the wrapper leaves scope, after its value has been copied into
    // the container, and also when that insert throws.
    ~loaded_element() { m_type.Delete(m_object, m_type); }

    const void* get() const { return m_object; }

private:
    void* m_object;
    const type_reg& m_type;
};

// Appends (vectors, list) or inserts (set: a value present already is not
// added again) the value of a loaded element; a null one adds nothing.
template <typename C>
void Add(C& c, void* object)
{
    using E = element_of<C>;
    // A null result from the object load adds nothing.
    if (object == nullptr)
        return;
    const loaded_element element(object, LookupType<E>());
    // Inserting at end appends for a vector or list; for a set the end is only a hint, and an
    // equal value already present is not added.
    c.insert(c.end(), *static_cast<const E*>(element.get()));
}

// The count ahead of a binary payload; false when it could not be read.
bool ReadCount(kiv::istream& stream, uint32_t& count)
{
    // Zeroed so that, if the read leaves the buffer untouched, the count is 0 rather than leftover
    // stack contents.
    uint8_t bytes[4] = {};
    stream.read(bytes, sizeof bytes);
    // High byte first: 00 00 01 02 gives 258.
    count = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // Reports the stream state, so a failure that came earlier also counts as an unread count.
    return stream.good();
}

void ExpectDelimit(kiv::istream& stream)
{
    // Skipped after a failure, so a load that already failed does not also report a tag mismatch.
    if (stream.m_tagged && stream.good())
        stream.expect_tag(kiv::DELIMIT);
}

void WriteDelimit(kiv::ostream& stream)
{
    // Only tagged streams carry DELIMIT, which matches ExpectDelimit.
    if (stream.m_tagged)
        stream.write_tag(kiv::DELIMIT);
}

// ---- Binary payloads -----------------------------------------------------------

template <typename T>
void SaveElements(kiv::ostream& stream, const kiv::vector<T>& v)
{
    stream << v.size();
    // Looked up once before the loop; each element is then written through the descriptor's
    // SaveBinary with no record header.
    const type_reg& element = LookupType<T>();
    for (const T& e : v)
        element.SaveBinary(stream, &e, element);
    WriteDelimit(stream);
}

template <typename C>
void SaveElements(kiv::ostream& stream, const C& c)
{
    // Each element becomes a full object record whose dynamic and static codes are both the
    // element code.
    const uint32_t code = TypeCode<element_of<C>>();
    stream << static_cast<uint32_t>(c.size());
    for (const auto& e : c)
        save_object(stream, &e, code, code);
    WriteDelimit(stream);
}

template <typename T>
void LoadElements(kiv::istream& stream, kiv::vector<T>& v)
{
    uint32_t count = 0;
    const bool read = ReadCount(stream, count);
    // Emptied even when the count could not be read, so every failing path leaves an empty vector.
    Empty(v);
    if (!read)
        return;
    // Checked before any element is loaded, so a refused count allocates nothing.
    if (!FitsVector<T>(count)) {
        FailTooLarge(stream, count);
        return;
    }
    const type_reg& element = LookupType<T>();
    // The callback loads one slot and returns false once the stream has failed, which stops the
    // loading.
    container_ops_detail::LoadArriving(v, count, [&stream, &element](T& slot) {
        element.LoadBinary(stream, &slot, element);
        return stream.good();
    });
    // The DELIMIT check comes after the elements and runs only if the stream is still good.
    ExpectDelimit(stream);
}

template <typename C>
void LoadElements(kiv::istream& stream, C& c)
{
    uint32_t count = 0;
    const bool read = ReadCount(stream, count);
    // An unread count clears the container and reserves nothing.
    Prepare(c, read ? count : 0);
    if (!read)
        return;
    const uint32_t code = TypeCode<element_of<C>>();
    // Stops at the stored count or at the first failure, whichever comes first.
    for (uint32_t i = 0; i < count && stream.good(); ++i)
        Add(c, load_object(stream, code));
    ExpectDelimit(stream);
}

// ---- Text payloads -------------------------------------------------------------

template <typename T>
void SaveTextElements(kiv::file_ostream& stream, const kiv::vector<T>& v)
{
    // No count here: save_text has already written it as the size attribute.
    const type_reg& element = LookupType<T>();
    for (const T& e : v)
        element.SaveText(stream, &e, element);
}

template <typename C>
void SaveTextElements(kiv::file_ostream& stream, const C& c)
{
    const uint32_t code = TypeCode<element_of<C>>();
    for (const auto& e : c)
        save_object_text(stream, &e, code, code);
}

// Loads the stored count of elements, or those that arrive before the stream
// fails; false (the vector empty) when the count is beyond its limit.
template <typename T>
bool LoadTextElements(kiv::file_istream& stream, kiv::vector<T>& v, uint32_t count)
{
    Empty(v);
    // The only false result, which makes load_text skip the end tag.
    if (!FitsVector<T>(count)) {
        FailTooLarge(stream, count);
        return false;
    }
    const type_reg& element = LookupType<T>();
    // A stream that has already failed, for instance through a missing size attribute, leaves the
    // vector empty but still returns true.
    if (!stream.good())
        return true;
    container_ops_detail::LoadArriving(v, count, [&stream, &element](T& slot) {
        element.LoadText(stream, &slot, element);
        return stream.good();
    });
    return true;
}

template <typename C>
bool LoadTextElements(kiv::file_istream& stream, C& c, uint32_t count)
{
    Prepare(c, count);
    const uint32_t code = TypeCode<element_of<C>>();
    // Each element is read as an object record by the element code; these containers have no size
    // limit here, so the result is always true.
    for (uint32_t i = 0; i < count && stream.good(); ++i)
        Add(c, load_object_text(stream, code));
    return true;
}

} // namespace

template <typename C>
void container_ops<C>::save(kiv::ostream& stream, const C& container)
{
    SaveElements(stream, container);
}

template <typename C>
void container_ops<C>::load(kiv::istream& stream, C& container)
{
    LoadElements(stream, container);
}

template <typename C>
void container_ops<C>::save_text(kiv::file_ostream& stream, const C& container)
{
    // Both types are looked up before anything is written.
    const type_reg& type = LookupType<C>();
    // The result is discarded; the call is there only to throw for an unregistered element type.
    LookupType<element_of<C>>();
    stream.write_start_tag(type.m_name, type.m_code);
    // The count goes in as the size attribute between opening and closing the start tag, before
    // any element.
    stream.write_attribute(u"size", static_cast<uint32_t>(container.size()));
    stream.close_start_tag();
    SaveTextElements(stream, container);
    stream.write_end_tag(type.m_name);
}

template <typename C>
void container_ops<C>::load_text(kiv::file_istream& stream, C& container)
{
    const type_reg& type = LookupType<C>();
    stream.read_start_tag(type.m_name, type.m_code);
    // A missing attribute fails the stream and leaves the count 0.
    uint32_t count = 0;
    stream.get_attribute(u"size", count);
    // A refused count skips the end tag and leaves the stream failed where it stands.
    if (!LoadTextElements(stream, container, count))
        return;
    stream.read_end_tag(type.m_name);
}

template <typename C>
void container_ops<C>::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    // The descriptor is not used; each slot form casts the object and forwards to the typed
    // operation.
    save(stream, *static_cast<const C*>(object));
}

template <typename C>
void container_ops<C>::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    load(stream, *static_cast<C*>(object));
}

template <typename C>
void container_ops<C>::SaveText(kiv::file_ostream& stream, const void* object, const type_reg&)
{
    save_text(stream, *static_cast<const C*>(object));
}

template <typename C>
void container_ops<C>::LoadText(kiv::file_istream& stream, void* object, const type_reg&)
{
    load_text(stream, *static_cast<C*>(object));
}

// ---- kiv::vector slots -----------------------------------------------------------

template <typename T>
void vector_ops<T>::Destruct(void* object, const type_reg&)
{
    // Delegates to Empty, so the vector ends in the state a new one has.
    Empty(*static_cast<vector_type*>(object));
}

// Empty bodies: both the text and the vector are left unchanged.
template <typename T>
void vector_ops<T>::ToText(kiv::text<char16_t>&, const void*, const type_reg&)
{
}

template <typename T>
void vector_ops<T>::FromText(kiv::text<char16_t>&, void*, const type_reg&)
{
}

template <typename T>
const void* vector_ops<T>::Element(uint32_t index, intptr_t&, intptr_t&, const void* container, const type_reg&)
{
    const vector_type& v = *static_cast<const vector_type*>(container);
    // The index is checked against the size: with 3 elements, indexes 0 to 2 give addresses and 3
    // gives null.
    return index < v.size() ? &v[index] : nullptr;
}

// Definitions for the instantiations that the header declares extern; a container type not listed
// here has no compiled operations.
template struct container_ops<kiv::vector<int>>;
template struct container_ops<kiv::vector<short>>;
template struct container_ops<kiv::vector<unsigned int>>;
template struct container_ops<kiv::vector<unsigned short>>;
template struct container_ops<std::vector<unsigned char>>;
template struct container_ops<std::list<unsigned int>>;
template struct container_ops<std::set<unsigned int>>;
template struct container_ops<std::vector<unsigned int>>;

// The kiv::vector slot sets, one for each vector element type listed above.
template struct vector_ops<int>;
template struct vector_ops<short>;
template struct vector_ops<unsigned int>;
template struct vector_ops<unsigned short>;

} // namespace xtti
