/*
 * Checks that AddSortedItem keeps a list or combo box ordered by text, and that FindStringExact
 * finds a whole line in such a list, both ignoring letter case.
 */
#include "launcher/SortedItems.h"

#include <QComboBox>
#include <QListWidget>
#include <gtest/gtest.h>

namespace
{
QStringList Lines(const QListWidget& list)
{
    QStringList lines;
    for (int i = 0; i < list.count(); ++i)
        lines << list.item(i)->text();
    return lines;
}
} // namespace

TEST(SortedItems, LinesSortByTextLetterCaseAsideNotByInsertion)
{
    QListWidget list;
    for (const char* line : {"2 - k2 - Bob", "10 - k10 - Eve", "3 - k3 - ann", "3 - k3 - Ann", "1 - K1 - Zed"})
        AddSortedItem(&list, QString::fromUtf8(line));
    // Numbers compare as text: "10" comes before "2" because '1' is less than '2', and "1 " before
    // "10" because a space is less than '0'. "ann" and "Ann" are equal with case aside, so they
    // keep the order in which they were added.
    EXPECT_EQ(Lines(list),
              (QStringList{"1 - K1 - Zed", "10 - k10 - Eve", "2 - k2 - Bob", "3 - k3 - ann", "3 - k3 - Ann"}));

    QComboBox box;
    for (const char* name : {"level2.txt", "Battle.txt", "arena.txt"})
        AddSortedItem(&box, QString::fromUtf8(name));
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0), "arena.txt");
    EXPECT_EQ(box.itemText(1), "Battle.txt");
    EXPECT_EQ(box.itemText(2), "level2.txt");
}

TEST(SortedItems, FindStringExactComparesWholeLinesLetterCaseAside)
{
    QListWidget list;
    AddSortedItem(&list, QStringLiteral("3 - k7 - Аня"));
    AddSortedItem(&list, QStringLiteral("4 - k8 - Bob"));
    // The result is the row, or -1 when no line matches. Case is ignored for Cyrillic letters too.
    EXPECT_EQ(FindStringExact(&list, QStringLiteral("3 - K7 - аня")), 0);
    EXPECT_EQ(FindStringExact(&list, QStringLiteral("4 - K8 - BOB")), 1);
    EXPECT_EQ(FindStringExact(&list, QStringLiteral("3 - k7")), -1); // a prefix is not the line
    EXPECT_EQ(FindStringExact(&list, QStringLiteral("3 - k7 - Аня ")), -1);
}
