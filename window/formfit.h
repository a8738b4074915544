#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

class QWidget;

// Fits the rows of controls that the form places by hand to the fonts and
// style of the platform it runs on. The form was laid out for Windows'
// metrics; where the fonts fit it, nothing changes.
namespace FormFit {

// One row of a hand-placed panel: the controls placed from the panel's left
// and those kept at its right edge, each in order from left to right.
struct Row
{
    QList<QWidget *> left;
    QList<QWidget *> right = {};
};

// Captions that a button shows at other times, besides its present one.
using OtherTexts = QHash<const QWidget *, QStringList>;

// Lays `window`, not shown yet, out at its present size, every nested
// layout included, as showing it would: a layout places its widget's
// children only when that widget is resized, which hidden widgets are told
// only once shown.
void layOutNow(QWidget *window);

// Fits `rows`, the rows of `panel` from top to bottom, to the panel as wide
// as it is now, which should be the width that the window's default size
// gives it:
// - a control whose text needs more room, across or down, than the form
//   gives it gets that room: labels and choices grow to the right, buttons
//   at the panel's right edge to the left, all of them downwards;
// - a control that a grown neighbour would come too near moves away from
//   it: to the right in its row (to the left at the right edge), and a
//   whole row down below the rows above. Too near is nearer than the form
//   has it, or than the style's spacing where the form leaves more;
// - the right-hand part of a row moves left as far as the panel's right
//   edge requires, but never too near the left-hand part. Where it would,
//   the left-hand part closes up the room that the form leaves between its
//   controls beyond the spacing; where that is not enough, the right-hand
//   part goes below the left-hand part, still at the panel's edge; only in
//   a panel too narrow for the left-hand part does the edge cut it off;
// - the panel's minimum height grows with its lowest row, and a widget
//   around it whose height the form bounds grows as far as its layout then
//   needs.
// This is done once: the controls then stay where they are whatever the
// window's size, as in the form, where a narrower window cuts rows off at
// the right.
void fit(QWidget *panel, const QList<Row> &rows, const OtherTexts &otherTexts = {});

} // namespace FormFit
