#pragma once

class QComboBox;
class QListWidget;
class QString;

// Sorted combo boxes and list boxes: an added line goes where the box's own
// order puts it, comparing without regard to letter case; a line equal to
// lines already there goes after them.

void AddSortedItem(QComboBox* box, const QString& text);
void AddSortedItem(QListWidget* box, const QString& text);
/// Index of the first line equal to text, letter case aside; -1 when none is.
int FindStringExact(const QListWidget* box, const QString& text);
