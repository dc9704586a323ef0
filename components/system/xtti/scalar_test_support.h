#pragma once
// Test support for the number and string operations: a number type's
// descriptor as the library's table of registered types makes it, one element
// written to a text archive file and read back, and (from
// xtti/type_test_support.h) the registry initialised before the first test of
// a program.

#include "kivlib/text.h"
#include "xtti/generic.h"
#include "xtti/scalar_ops.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/type_reg.h"
#include "xtti/type_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace xtti {
namespace test_support {

// The descriptor of number type T: number_ops<T> (or the given binary and
// comparison slots), plain allocation and copies, nothing to construct or
// destroy.
template <typename T>
type_reg NumberType(uint32_t code, const char* name, SaveBinaryFn save = number_ops<T>::SaveBinary,
                    LoadBinaryFn load = number_ops<T>::LoadBinary, CompareFn compare = number_ops<T>::Compare)
{
    using ops = number_ops<T>;
    return type_reg(code, name, sizeof(T), 0, nullptr, nullptr, save, load, ops::SaveText, ops::LoadText,
                    EmptyOperation, EmptyOperation, NewPlain, DeletePlain, ClonePlain, CopyPlain, CopyPlain, compare,
                    ops::ToText, ops::FromText, nullptr, 0);
}

// Writes and reads single elements through real files in a directory of its own.
class element_files {
public:
    bool ok() const { return m_dir.ok(); }

    // The units that the type's SaveText writes for the object into a fresh file.
    std::u16string save(const type_reg& type, const void* object)
    {
        return kiv::test_support::WrittenText(m_dir, "saved.txt",
                                              [&](kiv::file_ostream& out) { type.SaveText(out, object, type); });
    }

    // Runs the type's LoadText on a file holding `units`; the reader's state bits.
    uint32_t load(const type_reg& type, const std::u16string& units, void* object)
    {
        uint32_t state = 0;
        load_with(type, units, object, [&state](const kiv::file_istream& in) { state = in.core().state(); });
        return state;
    }

    // The same; the reader's first failure text, empty when it did not fail.
    std::u16string load_failure(const type_reg& type, const std::u16string& units, void* object)
    {
        std::u16string failure;
        load_with(type, units, object, [&failure](const kiv::file_istream& in) {
            failure = kiv::test_support::Str(in.core().failure_text_for_testing());
        });
        return failure;
    }

private:
    template <typename Result>
    void load_with(const type_reg& type, const std::u16string& units, void* object, Result result)
    {
        kiv::test_support::ReadText(m_dir, "loaded.txt", units, [&](kiv::file_istream& in) {
            type.LoadText(in, object, type);
            result(in);
        });
    }

    kiv::test_support::temp_dir m_dir;
};

// A fixture for element tests: Save and Load go through m_files.
class element_test : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(m_files.ok()); }

    std::u16string Save(const type_reg& type, const void* object) { return m_files.save(type, object); }

    // Loads from a file holding `units`; the reader's first failure text,
    // empty when it did not fail.
    std::u16string Load(const type_reg& type, const std::u16string& units, void* object)
    {
        return m_files.load_failure(type, units, object);
    }

    element_files m_files;
};

using kiv::test_support::Str;

} // namespace test_support
} // namespace xtti
