/*
 * Pins down which entries a bounded cache keeps and in what order it gives them up. Each test
 * fills a small cache of its own, changes it, and compares the keys listed from the least recently
 * used on, so a wrong order fails as surely as a wrong key.
 */
#include "find/lru_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenfold {
namespace {

// The keys from the least recently used on.
std::vector<std::string> leastRecentFirst(LruCache<std::string, int, TextHash>& cache)
{
    std::vector<std::string> keys;
    // Returning true lets the visit go on, so the list holds every key.
    cache.visitLeastRecentFirst([&](const std::string& key, int) {
        keys.push_back(key);
        return true;
    });
    return keys;
}

TEST(LruCache, KeepsTheMostRecentlyUsedUpToItsBound)
{
    LruCache<std::string, int, TextHash> cache(3);
    cache.keep("a", 1);
    cache.keep("b", 2);
    cache.keep("c", 3);
    // Using "a" moves it behind "c", which leaves "b" the oldest when "d" exceeds the bound of 3.
    ASSERT_NE(cache.use(std::string_view("a")), nullptr);
    cache.keep("d", 4);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.peek(std::string_view("b")), nullptr) << "the least recently used goes first";
    EXPECT_EQ(leastRecentFirst(cache), (std::vector<std::string>{"c", "a", "d"}));
    // Looking without using leaves the order as it is.
    ASSERT_NE(cache.peek(std::string_view("c")), nullptr);
    EXPECT_EQ(leastRecentFirst(cache), (std::vector<std::string>{"c", "a", "d"}));
}

TEST(LruCache, KeepingAKeyAgainReplacesItsValue)
{
    LruCache<std::string, int, TextHash> cache(3);
    cache.keep("a", 1);
    cache.keep("b", 2);
    // Keeping "a" again also makes it the most recent, so "b" now comes first.
    cache.keep("a", 10);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(*cache.peek(std::string_view("a")), 10);
    EXPECT_EQ(leastRecentFirst(cache), (std::vector<std::string>{"b", "a"}));
}

TEST(LruCache, DropsTheLeastRecentButNotTheOneInUse)
{
    LruCache<std::string, int, TextHash> cache(3);
    cache.keep("a", 1);
    cache.keep("b", 2);
    // Found with peek, as use would make "b" the least recent and the refusal below would not be
    // tested.
    const int* inUse = cache.peek(std::string_view("a"));
    EXPECT_FALSE(cache.dropLeastRecent(inUse));
    EXPECT_TRUE(cache.dropLeastRecent());
    EXPECT_EQ(leastRecentFirst(cache), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(cache.dropLeastRecent());
    EXPECT_FALSE(cache.dropLeastRecent());
}

TEST(LruCache, ErasesWhatAChangeTouches)
{
    LruCache<std::string, int, TextHash> cache(5);
    // Five entries just fill the bound, so only eraseIf removes 0, 2 and 4.
    for (int value = 0; value < 5; ++value)
        cache.keep(std::to_string(value), value);
    cache.eraseIf([](const std::string&, int value) { return value % 2 == 0; });
    EXPECT_EQ(leastRecentFirst(cache), (std::vector<std::string>{"1", "3"}));
    cache.erase(std::string_view("1"));
    EXPECT_EQ(leastRecentFirst(cache), (std::vector<std::string>{"3"}));
    cache.clear();
    EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace wrenfold
