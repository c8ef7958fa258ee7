/*
 * Checks that the three-character line .\A already counts as a file entry.
 */
#include "core/entry_rules.h"
#include <gtest/gtest.h>
TEST(EntryRules, Placeholder) { EXPECT_EQ(wrenfold::classifyLine(".\\A"), wrenfold::LineKind::FileEntry); }
