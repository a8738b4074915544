#pragma once

#include <QList>

class QWidget;

// Fits the form's fixed rows to the fonts and style of the platform it runs
// on. The form was laid out for Windows' metrics; where those fit, nothing
// changes.
namespace FormFit {

// Widens each of `widgets` (labels and radio buttons) to the width its text
// asks for, where that is more than it has. None is made narrower.
void widenToText(const QList<QWidget *> &widgets);

// Keeps `row`, buttons placed at the right of `panel`, inside the panel: when
// the panel is too narrow for them they move left together, as far as its
// right edge requires, and never right of where the form placed them.
void keepInside(QWidget *panel, const QList<QWidget *> &row);

} // namespace FormFit
