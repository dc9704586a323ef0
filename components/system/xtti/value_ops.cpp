/*
 * Implements the slot functions that the registry calls through untyped pointers. The slots cast
 * the object with Of and pass it on to the value type's own stream operators, text conversions or
 * copy operations. Text elements go through save_value_text and load_value_text with the type's
 * ToText and FromText. The exception is bitvec loading, which reads tag and content itself so that
 * it can fail the stream on an oversized count. Binary loads read counts with ReadCount and grow
 * storage as data arrives rather than sizing it from the stored count. Wide comparison differences
 * are clamped with Clamped.
 */
#include "xtti/value_ops.h"

#include "kivlib/circ.h"
#include "kivlib/software_id.h"
#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "xtti/container_ops_internal.h"
#include "xtti/text_archive.h"
#include "xtti/value_bitvec.h"
#include "xtti/value_byte_buffer.h"
#include "xtti/value_fixed.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace xtti {

namespace {

template <typename T>
const T& Of(const void* object)
{
    // The caller must pass an object of type T; nothing is checked.
    return *static_cast<const T*>(object);
}

template <typename T>
T& Of(void* object)
{
    return *static_cast<T*>(object);
}

// A difference as a Compare result: itself where it fits, else the limit of its sign.
int32_t Clamped(int64_t difference)
{
    // Example: 40000 << 16 minus 1 << 16 is 2621374464, above the 32-bit maximum, so the result is
    // 2147483647 and the order keeps its sign.
    if (difference > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (difference < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(difference);
}

// A 32-bit count ahead of a payload; false when the stream could not deliver it.
bool ReadCount(kiv::istream& stream, uint32_t& count)
{
    // Zeroing first means a failed read never leaves an old value in count.
    count = 0;
    stream >> count;
    return stream.good();
}

void FailWithCount(kiv::istream& stream, const char* pattern, uint32_t count)
{
    // The pattern's %1 takes the count, as in "bit vector of 134217729 bits exceeds the size
    // limit".
    kiv::text<char16_t> message(kiv::widen(pattern));
    message.arg(count);
    stream.fail(message.c_str());
}

} // namespace

// ---- Percentage and decimal ------------------------------------------------------

template <typename T>
void fixed_point_ops<T>::SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    save_value_text(stream, object, type, ToText);
}

template <typename T>
void fixed_point_ops<T>::LoadText(kiv::file_istream& stream, void* object, const type_reg& type)
{
    load_value_text(stream, object, type, FromText);
}

template <typename T>
int32_t fixed_point_ops<T>::Compare(const void* left, const void* right, const type_reg&)
{
    // Widening both raw words to 64 bits before subtracting keeps them unsigned and the difference
    // exact; Clamped then fits it into the result.
    return Clamped(int64_t(Of<T>(left).m_value) - int64_t(Of<T>(right).m_value));
}

template <typename T>
void fixed_point_ops<T>::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    Of<T>(object).ToText(text);
}

template <typename T>
void fixed_point_ops<T>::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    Of<T>(object).FromText(text);
}

// These explicit instantiations provide the two specialisations that the header declares extern.
template struct fixed_point_ops<Percentage>;
template struct fixed_point_ops<decimal>;

// ---- circ --------------------------------------------------------------------------

void circ_ops::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    stream << Of<circ>(object);
}

void circ_ops::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    stream >> Of<circ>(object);
}

void circ_ops::SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    save_value_text(stream, object, type, ToText);
}

void circ_ops::LoadText(kiv::file_istream& stream, void* object, const type_reg& type)
{
    load_value_text(stream, object, type, FromText);
}

void circ_ops::PCtor(void* storage, const type_reg&)
{
    // Constructs a real circ in the caller's storage, so its virtual operation can be called
    // afterwards.
    new (storage) circ();
}

// A circ has a virtual operation but no virtual destructor: the heap objects
// of New and Clone are plain circs in storage of their own, destroyed and
// freed as such.
void* circ_ops::New(const type_reg&)
{
    // The storage comes from the plain allocation function so that Delete can release it the same
    // way, whatever type the object came from.
    return new (::operator new(sizeof(circ))) circ();
}

void circ_ops::Delete(void* object, const type_reg&)
{
    if (object == nullptr)
        return;
    // The qualified name calls circ's own destructor directly, matching the plain circ that New
    // and Clone build.
    static_cast<circ*>(object)->circ::~circ();
    ::operator delete(object);
}

void* circ_ops::Clone(const void* object, const type_reg&)
{
    // Building from value() rather than copying the object gives a plain circ even when the source
    // is a derived type such as Os::TimeMs.
    return new (::operator new(sizeof(circ))) circ(Of<circ>(object).value());
}

void circ_ops::Assign(void* destination, const void* source, const type_reg&)
{
    // The copy assignment takes the value and leaves the target's type alone.
    Of<circ>(destination) = Of<circ>(source);
}

void circ_ops::CopyConstruct(void* storage, const void* source, const type_reg&)
{
    // This also takes only the value, so the copy is always a plain circ.
    new (storage) circ(Of<circ>(source).value());
}

int32_t circ_ops::Compare(const void* left, const void* right, const type_reg&)
{
    // The unsigned difference wraps and then reads as signed: 5 minus 4294967291 gives 10, so 5
    // orders after a value just before the wrap.
    return static_cast<int32_t>(Of<circ>(left).value() - Of<circ>(right).value());
}

void circ_ops::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    text << Of<circ>(object);
}

void circ_ops::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    text >> Of<circ>(object);
}

// ---- software_id ---------------------------------------------------------------------

void software_id_ops::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    stream << Of<software_id>(object);
}

void software_id_ops::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    stream >> Of<software_id>(object);
}

void software_id_ops::SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    save_value_text(stream, object, type, ToText);
}

void software_id_ops::LoadText(kiv::file_istream& stream, void* object, const type_reg& type)
{
    load_value_text(stream, object, type, FromText);
}

void software_id_ops::PCtor(void* storage, const type_reg&)
{
    // The default is all-zero bytes, including any padding, which the byte-wise copies and tests
    // rely on.
    std::memset(storage, 0, sizeof(software_id));
}

void* software_id_ops::New(const type_reg& type)
{
    auto* id = new software_id;
    // The object is zeroed through PCtor so that New and PCtor give the same bytes.
    PCtor(id, type);
    return id;
}

void software_id_ops::Delete(void* object, const type_reg&)
{
    delete static_cast<software_id*>(object);
}

void* software_id_ops::Clone(const void* object, const type_reg& type)
{
    auto* id = new software_id;
    // The copy goes through CopyConstruct, so a clone is byte-for-byte the source.
    CopyConstruct(id, object, type);
    return id;
}

void software_id_ops::Assign(void* destination, const void* source, const type_reg&)
{
    // Skipping self-assignment avoids a memcpy of overlapping (identical) ranges.
    if (destination != source)
        std::memcpy(destination, source, sizeof(software_id));
}

void software_id_ops::CopyConstruct(void* storage, const void* source, const type_reg&)
{
    std::memcpy(storage, source, sizeof(software_id));
}

int32_t software_id_ops::Compare(const void* left, const void* right, const type_reg&)
{
    const auto key = [](const software_id& id) {
        // Packs major, minor, patch and beta into one 64-bit key; beta takes the lowest bit.
        // Example: 3.16.1 against 3.16.0 differ by 1 << 8, so the result is 256.
        return int64_t(id.m_major) << 24 | int64_t(id.m_minor) << 16 | int64_t(id.m_patch) << 8 |
               (id.m_beta ? 1 : 0);
    };
    const software_id& a = Of<software_id>(left);
    const software_id& b = Of<software_id>(right);
    // Build decides only when the keys are equal. A key difference can reach 255 << 24 and beyond
    // 32 bits, so it goes through Clamped.
    if (key(a) != key(b))
        return Clamped(key(a) - key(b));
    // Builds are compared last; the difference of two 16-bit builds always fits in 32 signed bits,
    // for example 1 against 60000 gives -59999.
    return int32_t(a.m_build) - int32_t(b.m_build);
}

void software_id_ops::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    text << Of<software_id>(object);
}

void software_id_ops::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    text >> Of<software_id>(object);
}

// ---- kiv::bitvec -------------------------------------------------------------------

void bitvec_ops::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    const kiv::bitvec& bits = Of<kiv::bitvec>(object);
    const uint32_t n = bits.size();
    stream << n;
    // Writes only the words that cover n bits, for example 2 words for 33 bits, with none for 0
    // bits.
    const uint32_t words = kiv::bitvec::words_for(n);
    for (uint32_t w = 0; w < words; ++w)
        stream << bits.bits()[w];
}

void bitvec_ops::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    kiv::bitvec& bits = Of<kiv::bitvec>(object);
    uint32_t n = 0;
    const bool read = ReadCount(stream, n);
    // The vector is emptied before the count is checked, so a read failure and an oversized count
    // both leave 0 bits.
    bits.Resize(0, false);
    if (!read)
        return;
    // An oversized count fails the stream before any word is read, so nothing after the count is
    // consumed.
    if (!kiv::bitvec::fits(n)) {
        FailWithCount(stream, "bit vector of %1 bits exceeds the size limit", n);
        return;
    }
    // The bit words follow the count word as they arrive.
    kiv::vector<uint32_t>& words = bits.m_words;
    // Reserves one slot for the bit count ahead of the words_for(n) bit words; words[0] is set to
    // the bit count below.
    const uint32_t count = kiv::bitvec::words_for(n) + 1;
    // The lambda reads each arriving word and reports whether the stream still delivered it.
    container_ops_detail::LoadArriving(words, count, [&stream](uint32_t& word) {
        stream >> word;
        return stream.good();
    });
    // Short of words: the bits of those that came.
    words[0] = words.size() == count ? n : 32 * (words.size() - 1);
}

void bitvec_ops::SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    save_value_text(stream, object, type, ToText);
}

void bitvec_ops::LoadText(kiv::file_istream& stream, void* object, const type_reg& type)
{
    // Reads the tag and content itself instead of using load_value_text, so that a FromText
    // refusal can fail the stream before the end tag.
    stream.read_start_tag(type.m_name, type.m_code);
    stream.read_content();
    if (!Of<kiv::bitvec>(object).FromText(stream.m_content)) {
        // This stream message is the one the text test expects back from Load.
        stream.fail(kiv::widen("bit vector exceeds the size limit").c_str());
        return;
    }
    stream.read_end_tag(type.m_name);
}

void bitvec_ops::Destruct(void* object, const type_reg& type)
{
    // What the kiv::vector types do: free the block, leave all three fields 0.
    vector_ops<unsigned int>::Destruct(&Of<kiv::bitvec>(object).m_words, type);
}

int32_t bitvec_ops::Compare(const void* left, const void* right, const type_reg&)
{
    // Forwards to kiv::bitvec::Compare; the tests show that the bit count decides first.
    return kiv::bitvec::Compare(Of<kiv::bitvec>(left), Of<kiv::bitvec>(right));
}

void bitvec_ops::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    Of<kiv::bitvec>(object).ToText(text);
}

void bitvec_ops::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    Of<kiv::bitvec>(object).FromText(text);
}

// ---- Standard containers -----------------------------------------------------------

template <typename C>
void standard_container_ops<C>::ToText(kiv::text<char16_t>&, const void*, const type_reg&)
{
}

template <typename C>
void standard_container_ops<C>::FromText(kiv::text<char16_t>&, void*, const type_reg&)
{
}

template <typename C>
const void* standard_container_ops<C>::Element(uint32_t index, intptr_t&, intptr_t&, const void* container,
                                               const type_reg&)
{
    // Counts from begin() on every call, so visiting all elements of a list or set costs quadratic
    // time; the cursor words are ignored.
    const C& c = Of<C>(container);
    if (index >= c.size())
        return nullptr;
    // Returns the element's address inside the container, which stays valid only while the
    // container is not changed.
    return &*std::next(c.begin(), index);
}

// Explicit instantiations for the four container types declared extern in the header.
template struct standard_container_ops<std::list<unsigned int>>;
template struct standard_container_ops<std::set<unsigned int>>;
template struct standard_container_ops<std::vector<unsigned int>>;
template struct standard_container_ops<std::vector<unsigned char>>;

// ---- ByteBuffer ----------------------------------------------------------------------

namespace {

// The single entry describes the base at offset 0, so the class operations reach the bytes through
// the base vector type.
const class_entry kByteBufferEntries[] = {
    // The base sub-object of a class without members or other bases starts
    // the object (the tests check it).
    {0, entry_flag::no_name, 1349, byte_buffer_data_code, u"std::vector< unsigned char >", 0},
};

} // namespace

// The layout's entry table is kByteBufferEntries.
const class_layout byte_buffer_layout = {0, 1, kByteBufferEntries, 0, nullptr};

void byte_buffer_ops::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    const ByteBuffer& buffer = Of<ByteBuffer>(object);
    // The count is written even for an empty buffer, so a load always finds it.
    stream << static_cast<uint32_t>(buffer.size());
    if (!buffer.empty())
        stream.write(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // Only a tagged stream writes DELIMIT; an untagged one has just the count and bytes.
    if (stream.m_tagged)
        stream.write_tag(kiv::DELIMIT);
}

void byte_buffer_ops::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    ByteBuffer& buffer = Of<ByteBuffer>(object);
    // Clearing first means a missing count leaves the buffer empty rather than holding old bytes.
    buffer.clear();
    uint32_t count = 0;
    if (!ReadCount(stream, count))
        return;
    // Room is made as bytes arrive, not for the stored count up front.
    constexpr uint32_t kFirstRoom = 65536;
    // Example: a stored count of 4000000000 reserves only 65536 bytes; push_back grows the buffer
    // beyond that only if the bytes actually arrive.
    buffer.reserve(count < kFirstRoom ? count : kFirstRoom);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char byte = 0;
        // Bytes are read one at a time so a failure stops at once and keeps the bytes already
        // read.
        stream.read(&byte, 1);
        if (!stream.good())
            return;
        buffer.push_back(byte);
    }
    // DELIMIT is expected only on a tagged stream and only after all count bytes were read; an
    // early failure returns before it.
    if (stream.m_tagged)
        stream.expect_tag(kiv::DELIMIT);
}

// Parsing a ByteBuffer from display text leaves the object unchanged.
void byte_buffer_ops::FromText(kiv::text<char16_t>&, void*, const type_reg&)
{
}

} // namespace xtti
