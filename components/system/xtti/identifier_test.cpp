/*
 * Checks MakeIdentifier against registered names and edge cases. Every result has to be no longer
 * than its input.
 */
#include "xtti/identifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MakeIdentifier, TurnsTypeNamesIntoElementNames)
{
    struct Case {
        const char* name;
        const char* identifier;
    };
    // In "a:::b" the first "::" becomes _ and the lone ":" left over is kept as a plain character.
    // "XCOMMA y" has no blank before XCOMMA, so it stays a word.
    const Case cases[] = {
        // Registered names.
        {"std::vector< unsigned char>", "std_vectorTunsigned_charT"},
        {"std::set< unsigned int >", "std_setTunsigned_intT"},
        {"ArtNet::UniverseAddress", "ArtNet_UniverseAddress"},
        {"unsigned long", "unsigned_long"},
        {"Vek::DeviceId", "Vek_DeviceId"},
        {"kiv::vector<short>", "kiv_vectorTshortT"},
        // Blanks: gone at either end and next to signs, one underscore between words.
        {"", ""},
        {"   ", ""},
        {"  int  ", "int"},
        {"a \t\n\v\f\r b", "a_b"},
        {"a < b", "aTb"},
        // Signs.
        {"int[4]", "intI4I"},
        {"f(int)", "f0int0"},
        {"char*", "charP"},
        {"char const &", "char_constR"},
        {"map<a,b>", "mapTa_bT"},
        {"map<a, b>", "mapTa_bT"},
        {"a:b", "a:b"},
        {"a:::b", "a_:b"},
        {"::a", "_a"},
        // XCOMMA after a blank stands for a comma.
        {"x XCOMMA y", "x_y"},
        {"map< a XCOMMA b >", "mapTa_bT"},
        {"XCOMMA y", "XCOMMA_y"},
        {"xXCOMMA y", "xXCOMMA_y"},
        {"x XCOMMA", "x_XCOMMA"},
        {"x XCOMMAy", "x_XCOMMAy"},
    };
    for (const Case& c : cases) {
        const kiv::text<char> identifier = xtti::MakeIdentifier(c.name);
        EXPECT_EQ(std::string(identifier.c_str(), identifier.size()), c.identifier) << '"' << c.name << '"';
        // The length bound holds for every case, blanks and signs alike.
        EXPECT_LE(identifier.size(), std::strlen(c.name)) << '"' << c.name << '"';
    }
}

TEST(MakeIdentifier, ANullNameGivesAnEmptyText)
{
    // A null name has no strlen to compare against, so it gets its own test.
    EXPECT_EQ(xtti::MakeIdentifier(nullptr).size(), 0u);
}

} // namespace
