/*
 * Compares the order in which code pages are tried for a locale name with orders written out here,
 * and the locale name taken from the environment with the one expected. For a locale with pages of
 * its own the expected order is built from those pages followed by the shared list, so
 * codePagesToTry is held to the whole sequence and not only to its start. The environment cases
 * run in a child process and report back through its exit status.
 */
#include "text/code_page_order.h"

#include "child_process/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace wrenfold {
namespace {

using enum CodePage;

// Written out apart from the code: every page, in the order a locale that
// names no language tries them.
const std::vector<CodePage> orderForNoLanguage = {
    Windows1252, Dos850,      Windows874,  Windows1250, Windows1251, Windows1253, Windows1254, Windows1255,
    Windows1256, Windows1257, Windows1258, Windows932,  Windows936,  Windows949,  Windows950,  Dos437,
    Dos737,      Dos775,      Dos852,      Dos855,      Dos857,      Dos858,      Dos860,      Dos861,
    Dos862,      Dos863,      Dos864,      Dos865,      Dos866,      Dos869,
};

// Every page in the order they are tried after the locale's own.
const std::vector<CodePage> everyPageInTurn = {
    Windows874,  Windows1250, Windows1251, Windows1252, Windows1253, Windows1254, Windows1255, Windows1256,
    Windows1257, Windows1258, Windows932,  Windows936,  Windows949,  Windows950,  Dos437,      Dos737,
    Dos775,      Dos850,      Dos852,      Dos855,      Dos857,      Dos858,      Dos860,      Dos861,
    Dos862,      Dos863,      Dos864,      Dos865,      Dos866,      Dos869,
};

// Both sides of a comparison go through this, so that a mismatch is printed as page numbers such
// as 1252.
std::vector<int> numbersOf(const std::vector<CodePage>& pages)
{
    std::vector<int> numbers;
    for (CodePage page : pages)
        numbers.push_back(codePageNumber(page));
    return numbers;
}

TEST(CodePageOrder, LocaleWithoutALanguageTriesWindows1252ThenDos850ThenTheRest)
{
    // The names eo and sw_KE.UTF-8 do carry a language, but one without pages of its own, and must
    // end in the same order as C. In @latin and _US the language part is empty, so neither a
    // modifier nor a territory may choose a page by itself.
    for (const char* localeName : {"C", "POSIX", "", "C.UTF-8", "eo", "sw_KE.UTF-8", "@latin", "_US"}) {
        const auto order = codePagesToTry(localeName);
        EXPECT_EQ(numbersOf({order.begin(), order.end()}), numbersOf(orderForNoLanguage)) << '"' << localeName << '"';
    }
}

struct LocaleCase {
    const char* localeName;
    // One or two pages, the ANSI page before the OEM page.
    std::vector<CodePage> first;
};

// The character set after the dot does not change the pages: uk_UA.KOI8-U still starts with 1251
// and 866. The territory decides for some languages, as en_US has 437 second where en_GB has 850.
// The modifier @latin moves sr from 1251 and 855 to 1250 and 852, but leaves be_BY on its Cyrillic
// pages.
const LocaleCase localeCases[] = {
    {"ru_RU", {Windows1251, Dos866}},
    {"ru_RU.UTF-8", {Windows1251, Dos866}},
    {"uk_UA.KOI8-U", {Windows1251, Dos866}},
    {"be_BY@latin", {Windows1251, Dos866}},
    {"ja_JP", {Windows932}},
    {"ja_JP.UTF-8", {Windows932}},
    {"el_GR", {Windows1253, Dos737}},
    {"en_US", {Windows1252, Dos437}},
    {"en_US.UTF-8", {Windows1252, Dos437}},
    {"en", {Windows1252, Dos437}},
    {"en.UTF-8", {Windows1252, Dos437}},
    {"en_GB", {Windows1252, Dos850}},
    {"en_AU.UTF-8", {Windows1252, Dos850}},
    {"de_DE.UTF-8", {Windows1252, Dos850}},
    {"fr_CA", {Windows1252, Dos850}},
    {"pt_BR", {Windows1252, Dos850}},
    {"pt", {Windows1252, Dos850}},
    {"nb_NO", {Windows1252, Dos850}},
    {"sr_RS", {Windows1251, Dos855}},
    {"sr", {Windows1251, Dos855}},
    {"sr_RS@latin", {Windows1250, Dos852}},
    {"sr_RS.UTF-8@latin", {Windows1250, Dos852}},
    {"sr@latin", {Windows1250, Dos852}},
    {"pl_PL", {Windows1250, Dos852}},
    {"cs_CZ.UTF-8", {Windows1250, Dos852}},
    {"tr_TR", {Windows1254, Dos857}},
    {"az_AZ", {Windows1254, Dos857}},
    {"he_IL", {Windows1255, Dos862}},
    {"ar_EG", {Windows1256, Dos864}},
    {"fa_IR", {Windows1256, Dos864}},
    {"ur_PK", {Windows1256, Dos864}},
    {"lt_LT", {Windows1257, Dos775}},
    {"lv_LV", {Windows1257, Dos775}},
    {"vi_VN", {Windows1258}},
    {"th_TH", {Windows874}},
    {"ko_KR.EUC-KR", {Windows949}},
    {"zh_CN", {Windows936}},
    {"zh_SG", {Windows936}},
    {"zh", {Windows936}},
    {"zh_TW", {Windows950}},
    {"zh_HK.UTF-8", {Windows950}},
    {"zh_MO", {Windows950}},
};

TEST(CodePageOrder, LocaleTriesItsAnsiThenItsOemPageThenTheRest)
{
    for (const auto& row : localeCases) {
        // Its pages first, then the others in turn, each page once.
        std::vector<CodePage> expected = row.first;
        // For ru_RU the list starts with 1251, 866 and goes on with 874, 1250, 1252 up to 865,
        // 869. Its length stays at 30, so a page tried twice or forgotten makes the comparison
        // fail.
        for (CodePage page : everyPageInTurn)
            if (std::find(row.first.begin(), row.first.end(), page) == row.first.end())
                expected.push_back(page);
        const auto order = codePagesToTry(row.localeName);
        EXPECT_EQ(numbersOf({order.begin(), order.end()}), numbersOf(expected)) << row.localeName;
    }
}

struct EnvironmentCase {
    const char* name;
    std::optional<const char*> all;  // LC_ALL, nothing for unset
    std::optional<const char*> characterType;
    std::optional<const char*> language;
    const char* localeName;
};

// Unset and empty are kept apart, as nullopt and an empty string, since both must let the next
// variable take over.
const EnvironmentCase environmentCases[] = {
    {"LC_ALL first", "ru_RU.UTF-8", "el_GR.UTF-8", "ja_JP.UTF-8", "ru_RU.UTF-8"},
    {"then LC_CTYPE", std::nullopt, "el_GR.UTF-8", "ja_JP.UTF-8", "el_GR.UTF-8"},
    {"then LANG", std::nullopt, std::nullopt, "ja_JP.UTF-8", "ja_JP.UTF-8"},
    {"an empty one is skipped", "", "", "ja_JP.UTF-8", "ja_JP.UTF-8"},
    {"empty LC_ALL, LC_CTYPE set", "", "el_GR.UTF-8", "", "el_GR.UTF-8"},
    {"all empty", "", "", "", ""},
    {"none set", std::nullopt, std::nullopt, std::nullopt, ""},
};

TEST(CodePageOrder, UserLocaleIsTheFirstOfLcAllLcCtypeAndLangSetAndNotEmpty)
{
    for (const auto& row : environmentCases) {
        // The environment is changed only in a child, which ends with the test.
        const auto status = child::runBody([&] {
                                // The child starts with the environment of the process running the
                                // tests, so a variable that is to be unset has to be removed, and
                                // an inherited value overwritten.
                                const auto set = [](const char* variable, std::optional<const char*> value) {
                                    if (value)
                                        ::setenv(variable, *value, 1);
                                    else
                                        ::unsetenv(variable);
                                };
                                set("LC_ALL", row.all);
                                set("LC_CTYPE", row.characterType);
                                set("LANG", row.language);
                                // A failed expectation inside the child would not reach the
                                // parent's test result, so the outcome is carried by the exit
                                // status.
                                return userLocaleName() == row.localeName ? 0 : 1;
                            }).exitStatus;
        EXPECT_EQ(status, 0) << row.name;
    }
}

}  // namespace
}  // namespace wrenfold
