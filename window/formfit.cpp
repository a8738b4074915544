#include "formfit.h"

#include <QEvent>
#include <QObject>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

// Moves a row of widgets whenever their panel is resized.
class RowKeeper : public QObject
{
public:
    RowKeeper(QWidget *panel, const QList<QWidget *> &row) : QObject(panel), panel(panel)
    {
        for (QWidget *w : row) {
            widgets << w;
            designedX << w->x();
        }
        // A panel gets its width from the window's layout, which tells it
        // with a resize event.
        panel->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == panel && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        int right = 0;
        int left = std::numeric_limits<int>::max();
        for (int i = 0; i < widgets.size(); ++i) {
            right = std::max(right, designedX.at(i) + widgets.at(i)->width());
            left = std::min(left, designedX.at(i));
        }
        // In a panel narrower than the whole row the row is cut at the
        // right, as it would be anyway, rather than pushed off the left.
        const int shift = std::clamp(right - panel->width(), 0, std::max(left, 0));
        for (int i = 0; i < widgets.size(); ++i)
            widgets.at(i)->move(designedX.at(i) - shift, widgets.at(i)->y());
    }

    QWidget *panel;
    QList<QWidget *> widgets;
    QVector<int> designedX;
};

} // namespace

void FormFit::widenToText(const QList<QWidget *> &widgets)
{
    for (QWidget *w : widgets) {
        const int wanted = w->sizeHint().width();
        if (wanted > w->width())
            w->resize(wanted, w->height());
    }
}

void FormFit::keepInside(QWidget *panel, const QList<QWidget *> &row)
{
    new RowKeeper(panel, row);
}
