#pragma once
// Test support for the number and string operations: one element written to a
// text archive file and read back, and the registry initialised before the
// first test of a program.

#include "kivlib/text.h"
#include "xtti/text_archive.h"
#include "xtti/text_test_support.h"
#include "xtti/type_reg.h"

#include <gtest/gtest.h>

#include <string>

namespace xtti {
namespace test_support {

class initialised_registry : public ::testing::Environment {
public:
    void SetUp() override { xtti::Initialise(); }
};

// Writes and reads single elements through real files in a directory of its own.
class element_files {
public:
    bool ok() const { return m_dir.ok(); }

    // The units that the type's SaveText writes for the object into a fresh file.
    std::u16string save(const type_reg& type, const void* object)
    {
        const std::string path = m_dir.path("saved.txt");
        {
            kiv::test_support::file_handle fd(kiv::test_support::OpenForWriting(path));
            EXPECT_GE(fd.get(), 0);
            kiv::file_ostream out(fd.get(), u"saved.txt", 0);
            type.SaveText(out, object, type);
            EXPECT_EQ(out.core().state(), 0u);
        }
        return kiv::test_support::temp_dir::read_text_file(path);
    }

    // Runs the type's LoadText on a file holding `units`; the reader's state bits.
    uint32_t load(const type_reg& type, const std::u16string& units, void* object)
    {
        const std::string path = m_dir.write_text_file("loaded.txt", units);
        kiv::test_support::file_handle fd(kiv::test_support::OpenForReading(path));
        EXPECT_GE(fd.get(), 0);
        kiv::file_istream in(fd.get(), u"loaded.txt", 0);
        type.LoadText(in, object, type);
        return in.core().state();
    }

private:
    kiv::test_support::temp_dir m_dir;
};

inline std::u16string Str(const kiv::text<char16_t>& t) { return std::u16string(t.c_str(), t.size()); }

} // namespace test_support
} // namespace xtti
