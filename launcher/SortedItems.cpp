/*
 * Keeps combo and list boxes sorted by inserting each line at the place a binary search finds, and
 * looks lines up with the same case-blind comparison. The search relies on the lines already being
 * in that order.
 */
#include "launcher/SortedItems.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace
{
// The first index whose line sorts after text.
template <typename LineAt> int UpperBound(int count, const QString& text, LineAt line_at)
{
    // Adding "b" to a, B, b, c: middle 2 is equal, so low becomes 3; middle 3 is greater, so high
    // becomes 3, and the line goes in before c.
    int low = 0;
    int high = count;
    while (low < high)
    {
        int middle = low + (high - low) / 2;
        if (QString::compare(text, line_at(middle), Qt::CaseInsensitive) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}
} // namespace

void AddSortedItem(QComboBox* box, const QString& text)
{
    box->insertItem(UpperBound(box->count(), text, [box](int i) { return box->itemText(i); }), text);
}

void AddSortedItem(QListWidget* box, const QString& text)
{
    box->insertItem(UpperBound(box->count(), text, [box](int i) { return box->item(i)->text(); }), text);
}

int FindStringExact(const QListWidget* box, const QString& text)
{
    for (int i = 0; i < box->count(); ++i)
        if (QString::compare(box->item(i)->text(), text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
