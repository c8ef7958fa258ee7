/*
 * Runs UpperCase::formOf over a table of texts and compares each result with a form written by
 * hand. One UpperCase object and one output string serve all rows, so a result must not depend on
 * the row before it.
 */
#include "text/upper_case.h"

#include <gtest/gtest.h>

#include <string>

namespace wrenfold {
namespace {

struct UpperCaseCase {
    const char* name;
    std::string text;
    std::string form;  // written out by hand from the Unicode character data
};

TEST(UpperCase, EachCharacterTakesItsSimpleUpperCaseMapping)
{
    // Mappings are one character to one, so sharp s stays because its full capital is the two
    // letters SS. Byte lengths may still change: U+2C65 takes three bytes and its capital U+023A
    // two.
    const UpperCaseCase cases[] = {
        {"empty", "", ""},
        {"ASCII letters only", "Track01.bin", "TRACK01.BIN"},
        {"ASCII that is no letter", "a-b_c 1~{}", "A-B_C 1~{}"},
        {"Latin-1 letters", "canción déjà ñü ÿ", "CANCIÓN DÉJÀ ÑÜ Ÿ"},
        {"already upper case", "CANCIÓN", "CANCIÓN"},
        {"sharp s has no single upper-case letter", "straße", "STRAßE"},
        {"n preceded by apostrophe has none either", "ŉ", "ŉ"},
        {"micro sign becomes Greek capital mu", "µs", "ΜS"},
        {"Greek, final sigma too", "μουσικη ς", "ΜΟΥΣΙΚΗ Σ"},
        {"Greek with tonos", "τραγούδι", "ΤΡΑΓΟΎΔΙ"},
        {"Cyrillic", "фильм ёж", "ФИЛЬМ ЁЖ"},
        {"dotless i becomes ASCII I", "ı", "I"},
        {"a letter whose capital is shorter in UTF-8", "ⱥ", "Ⱥ"},
        {"outside the basic plane", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret long i
        {"no case at all", "音楽 ♫", "音楽 ♫"},
        {"not UTF-8: only ASCII letters change", "caf\xE9 ab\xC3", "CAF\xE9 AB\xC3"},
        {"not UTF-8: an overlong slash stays",
         "a\xC0\xAF"
         "b",
         "A\xC0\xAF"
         "B"},
        {"not UTF-8: a surrogate stays", "x\xED\xA0\x80y", "X\xED\xA0\x80Y"},
    };
    const UpperCase upperCase;
    // Filled beforehand because formOf must replace the old content, not append; the first row, an
    // empty text, has to clear it.
    std::string form = "left over from before";
    for (const auto& row : cases) {
        upperCase.formOf(row.text, form);
        EXPECT_EQ(form, row.form) << row.name;
    }
}

}  // namespace
}  // namespace wrenfold
