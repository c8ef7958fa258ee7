#include "text/code_page_order.h"

#include <algorithm>
#include <cstdlib>

namespace wrenfold {
namespace {

// The default ANSI and OEM pages Windows gives the languages of locales,
// each written as language, language_TERRITORY or language@modifier.
struct LocalePages {
    std::string_view locales;  // separated by spaces
    CodePage ansi;
    CodePage oem;
};

constexpr LocalePages localePages[] = {
    {"en_US", CodePage::Windows1252, CodePage::Dos437},
    {"en de fr es it nl pt sv da nb nn no fi is ca eu gl", CodePage::Windows1252, CodePage::Dos850},
    {"pl cs sk hu sl hr ro sq bs sr@latin", CodePage::Windows1250, CodePage::Dos852},
    {"ru uk be bg mk kk ky tt", CodePage::Windows1251, CodePage::Dos866},
    {"sr", CodePage::Windows1251, CodePage::Dos855},
    {"el", CodePage::Windows1253, CodePage::Dos737},
    {"tr az", CodePage::Windows1254, CodePage::Dos857},
    {"he", CodePage::Windows1255, CodePage::Dos862},
    // Windows' OEM page for these, 720, is not in glibc's iconv: 864 is
    // the Arabic DOS page it has.
    {"ar fa ur", CodePage::Windows1256, CodePage::Dos864},
    {"et lv lt", CodePage::Windows1257, CodePage::Dos775},
    {"vi", CodePage::Windows1258, CodePage::Windows1258},
    {"th", CodePage::Windows874, CodePage::Windows874},
    {"ja", CodePage::Windows932, CodePage::Windows932},
    {"ko", CodePage::Windows949, CodePage::Windows949},
    // Chinese is Simplified but where Traditional is written.
    {"zh_TW zh_HK zh_MO", CodePage::Windows950, CodePage::Windows950},
    {"zh", CodePage::Windows936, CodePage::Windows936},
};

// Where the locale names no language of the table.
constexpr LocalePages unknownLocale = {"", CodePage::Windows1252, CodePage::Dos850};

// The territory a language alone stands for, where it decides the pages.
std::string_view usualTerritory(std::string_view language)
{
    return language == "en" ? "US" : "";
}

bool listed(std::string_view locales, std::string_view locale)
{
    while (!locales.empty()) {
        const std::size_t end = std::min(locales.find(' '), locales.size());
        if (locales.substr(0, end) == locale)
            return true;
        locales.remove_prefix(std::min(end + 1, locales.size()));
    }
    return false;
}

const LocalePages* pagesListing(std::string_view locale)
{
    for (const LocalePages& pages : localePages)
        if (listed(pages.locales, locale))
            return &pages;
    return nullptr;
}

struct LocaleParts {
    std::string_view language;
    std::string_view territory;  // the usual one when the name gives none
    std::string_view modifier;
};

LocaleParts partsOf(std::string_view localeName)
{
    LocaleParts parts;
    const std::size_t modifierAt = localeName.find('@');
    if (modifierAt != std::string_view::npos)
        parts.modifier = localeName.substr(modifierAt + 1);
    std::string_view rest = localeName.substr(0, modifierAt);
    rest = rest.substr(0, rest.find('.'));  // the codeset says nothing of the pages
    const std::size_t territoryAt = rest.find('_');
    parts.language = rest.substr(0, territoryAt);
    parts.territory =
        territoryAt == std::string_view::npos ? usualTerritory(parts.language) : rest.substr(territoryAt + 1);
    return parts;
}

// The most particular row that lists the locale: by its modifier, then by
// its territory, then by its language alone.
const LocalePages& pagesOfLocale(std::string_view localeName)
{
    const LocaleParts locale = partsOf(localeName);
    const std::string language(locale.language);
    if (!locale.modifier.empty())
        if (const LocalePages* pages = pagesListing(language + "@" + std::string(locale.modifier)))
            return *pages;
    if (!locale.territory.empty())
        if (const LocalePages* pages = pagesListing(language + "_" + std::string(locale.territory)))
            return *pages;
    if (const LocalePages* pages = pagesListing(language))
        return *pages;
    return unknownLocale;
}

}  // namespace

std::array<CodePage, codePageCount> codePagesToTry(std::string_view localeName)
{
    std::array<CodePage, codePageCount> order{};
    std::size_t count = 0;
    const auto add = [&](CodePage page) {
        if (std::find(order.begin(), order.begin() + count, page) == order.begin() + count)
            order[count++] = page;
    };
    const LocalePages& first = pagesOfLocale(localeName);
    add(first.ansi);
    add(first.oem);
    for (const CodePage page : allCodePages)
        add(page);
    return order;
}

std::size_t localePageCount(std::string_view localeName)
{
    const LocalePages& pages = pagesOfLocale(localeName);
    if (&pages == &unknownLocale)
        return 0;
    return pages.ansi == pages.oem ? 1 : 2;
}

std::string userLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    return {};
}

}  // namespace wrenfold
