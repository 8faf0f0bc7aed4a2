/*
 * Feeds the same keys to a KeySet and to a std::set and expects the same answers from both. The
 * loop repeats this with ordered prefixes of different length, and each round ends by clearing the
 * set and using it again.
 */
#include "records/key_set.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

using namespace kalbrin;

// Against std::set as the oracle: increasing keys first, then keys in any order, repeats included.
TEST(KeySet, AgreesWithAnOrderedSet)
{
    for (int orderedFirst : {0, 1, 500, 5000}) {
        KeySet keys;
        std::set<std::string> oracle;
        std::mt19937 rng(orderedFirst);
        auto check = [&](const std::string& k) {
            const QByteArrayView v(k.data(), qsizetype(k.size()));
            EXPECT_EQ(keys.contains(v), oracle.count(k) == 1) << k;
            EXPECT_EQ(keys.insert(v), oracle.insert(k).second) << k;
            EXPECT_TRUE(keys.contains(v));
        };
        for (int i = 0; i < orderedFirst; ++i)
            check("12345678C01" + std::to_string(100000 + i * 2));
        // Six-digit numbers from 100000 to 129999, so text order is number order; the ordered keys
        // were even, so odd draws land between them.
        for (int i = 0; i < 20000; ++i)
            check("12345678C01" + std::to_string(100000 + int(rng() % 30000)));
        check("");
        check("");
        EXPECT_EQ(keys.size(), qsizetype(oracle.size()));
        keys.clear();
        EXPECT_EQ(keys.size(), 0);
        EXPECT_FALSE(keys.contains("12345678C01100000"));
        EXPECT_TRUE(keys.insert("12345678C01100000"));
    }
}
