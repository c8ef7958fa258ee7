/*
 * Checks the upper-casing of UTF-8 text against forms written out by hand. The rows lay down that
 * letters fold as in the NTFS table, even where Unicode would go further, and that text which is
 * not valid UTF-8 changes only in its ASCII letters.
 */
#include "text/upper_case.h"

#include <gtest/gtest.h>

#include <string>

namespace wrenfold {
namespace {

struct UpperCaseCase {
    const char* name;
    std::string text;
    std::string form;  // written out by hand from the upcase table of NTFS
};

TEST(UpperCase, EachCodeUnitTakesItsUpperCaseInTheNtfsTable)
{
    // The form may differ from the text in length: ⱥ takes three bytes and Ⱥ two, while ɐ takes
    // two and Ɐ three. Code that assumes equal sizes would break on these rows.
    const UpperCaseCase cases[] = {
        {"empty", "", ""},
        {"ASCII letters only", "Track01.bin", "TRACK01.BIN"},
        {"ASCII that is no letter", "a-b_c 1~{}", "A-B_C 1~{}"},
        {"Latin-1 letters", "canción déjà ñü ÿ", "CANCIÓN DÉJÀ ÑÜ Ÿ"},
        {"already upper case", "CANCIÓN", "CANCIÓN"},
        {"sharp s has no single upper-case letter", "straße", "STRAßE"},
        {"n preceded by apostrophe has none either", "ŉ", "ŉ"},
        {"micro sign stays", "µs", "µS"},
        {"dotless i stays, so it never matches ASCII I", "ı.bin", "ı.BIN"},
        {"long s stays", "ſ", "ſ"},
        {"title-case digraph stays, its small letter folds", "ǅ ǆ", "ǅ Ǆ"},
        {"Greek, but final sigma stays", "μουσικη ς", "ΜΟΥΣΙΚΗ ς"},
        {"Greek with tonos", "τραγούδι", "ΤΡΑΓΟΎΔΙ"},
        {"Greek symbol forms stay", "ϐϑϕϖϰϱϵ", "ϐϑϕϖϰϱϵ"},
        {"Cyrillic", "фильм ёж", "ФИЛЬМ ЁЖ"},
        {"Georgian stays", "ქართული", "ქართული"},
        {"Cherokee small letters stay", "ꭰꮿ", "ꭰꮿ"},
        {"fullwidth Latin", "ａｚ", "ＡＺ"},
        {"a letter whose capital is shorter in UTF-8", "ⱥ", "Ⱥ"},
        {"a letter whose capital is longer in UTF-8", "ɐ", "Ɐ"},
        {"outside the basic plane nothing folds", "\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},  // Deseret long i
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
    // Starts out filled and is reused from row to row, so formOf has to replace the old content.
    // With appending, the empty first row would already fail.
    std::string form = "left over from before";
    for (const auto& row : cases) {
        upperCase.formOf(row.text, form);
        EXPECT_EQ(form, row.form) << row.name;
    }
}

}  // namespace
}  // namespace wrenfold
