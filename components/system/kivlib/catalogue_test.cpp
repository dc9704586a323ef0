/*
 * Checks the stored catalogue: the seven framework texts at their ids, and null for every other id
 * up to the 2308-entry count and beyond. It also checks how catalogue_or_literal splits a number
 * into an id or an address once a host-style table is installed.
 */
#include "kivlib/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
    uint32_t id;
    const char16_t* text;
};

const Entry kFrameworkTexts[] = {
    {75, u"Ok"},
    {320, u"Error:  %3\nFile:  %2, Line:  %1\nVersion:  %4"},
    {322, u"Fatal Error"},
    {1117, u"Collapse"},
    {1310, u"#Invalid#"},
    {1455, u"Details"},
    {2201, u"Loading"},
};

TEST(Catalogue, HoldsTheFrameworkTextsAmong2308Ids)
{
    EXPECT_EQ(kiv::CatalogueSize, 2308u);
    std::set<uint32_t> withText;
    for (const Entry& e : kFrameworkTexts) {
        ASSERT_NE(kiv::catalogue_text(e.id), nullptr) << e.id;
        EXPECT_EQ(std::u16string(kiv::catalogue_text(e.id)), e.text) << e.id;
        withText.insert(e.id);
    }
    // Every id without a framework text must be null, so a stray entry anywhere among the 2308 ids
    // fails here.
    for (uint32_t id = 0; id < kiv::CatalogueSize; ++id) {
        if (withText.count(id) == 0) {
            EXPECT_EQ(kiv::catalogue_text(id), nullptr) << id;
        }
    }
    EXPECT_EQ(kiv::catalogue_text(2308), nullptr);
    EXPECT_EQ(kiv::catalogue_text(0xFFFFFFFF), nullptr);
}

// Installs a table whose last id has a text, as a host framework's would.
class FullCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stored table is constant, so it is copied and only the copy's last entry is changed.
        m_texts.assign(kiv::Catalogue, kiv::Catalogue + kiv::CatalogueSize);
        m_texts.back() = u"last";
        m_old = kiv::Catalogue;
        kiv::Catalogue = m_texts.data();
    }
    // Restores the pointer so that later tests see the stored table again.
    void TearDown() override { kiv::Catalogue = m_old; }

    std::vector<const char16_t*> m_texts;
    const char16_t* const* m_old = nullptr;
};

TEST_F(FullCatalogue, ValuesBelowTheCountAreIdsAndTheRestAddresses)
{
    static const char16_t literal[] = u"a literal";
    EXPECT_EQ(std::u16string(kiv::catalogue_or_literal(2307)), u"last");
    EXPECT_EQ(std::u16string(kiv::catalogue_or_literal(75)), u"Ok");
    // Id 0 has no text, so even a value below the count can give null.
    EXPECT_EQ(kiv::catalogue_or_literal(0), nullptr);
    EXPECT_EQ(kiv::catalogue_or_literal(2308), reinterpret_cast<const char16_t*>(uintptr_t(2308)));
    EXPECT_EQ(kiv::catalogue_or_literal(reinterpret_cast<uintptr_t>(literal)), literal);
}

} // namespace
