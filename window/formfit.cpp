#include "formfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Where w's style draws its text (a field's: where it clips the text typed
// in), at w's present size; a null rectangle for a widget with no text.
QRect textArea(const QWidget *w)
{
    QStyle *style = w->style();
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return QRect();
        const int m = label->margin();
        return label->contentsRect().adjusted(m, m, -m, -m);
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth =
            edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.state |= QStyle::State_Sunken;
        return style->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
            .marginsRemoved(edit->textMargins());
    }
    auto *button = qobject_cast<const QAbstractButton *>(w);
    if (!button || button->text().isEmpty())
        return QRect();
    if (auto *tool = qobject_cast<const QToolButton *>(w)) {
        QStyleOptionToolButton opt;
        opt.initFrom(tool);
        opt.text = tool->text();
        opt.toolButtonStyle = tool->toolButtonStyle();
        opt.subControls = QStyle::SC_ToolButton;
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, tool);
        return style->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, tool)
            .adjusted(frame, frame, -frame, -frame);
    }
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    QStyle::SubElement contents = QStyle::SE_CheckBoxContents;
    if (auto *push = qobject_cast<const QPushButton *>(w)) {
        contents = QStyle::SE_PushButtonContents;
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (push->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
    } else if (qobject_cast<const QRadioButton *>(w)) {
        contents = QStyle::SE_RadioButtonContents;
    }
    return style->subElementRect(contents, &opt, button);
}

QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return QString();
}

// The size that w needs for its texts: the font's whole line, accents and
// descenders, in the height of its text area, and every text in its width.
// (A text area grows with its widget, pixel for pixel.)
QSize neededSize(const QWidget *w, const QStringList &otherTexts)
{
    QSize size = w->size();
    const QRect area = textArea(w);
    if (area.isNull())
        return size;
    const int line = int(std::ceil(QFontMetricsF(w->font()).height()));
    size.rheight() += std::max(0, line - area.height());
    if (qobject_cast<const QLineEdit *>(w))
        return size; // typed text scrolls sideways
    if (qobject_cast<const QLabel *>(w))
        return size.expandedTo(QSize(w->sizeHint().width(), 0));
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        // Their size hints' widths are their indicators' and texts'. Their
        // heights ask for more than the form gives even where all fits,
        // so the height is the line's, or the indicator's if that is more.
        const bool radio = qobject_cast<const QRadioButton *>(w);
        const int indicator = w->style()->pixelMetric(
            radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, nullptr, w);
        return size.expandedTo(QSize(w->sizeHint().width(), indicator));
    }
    int widest = w->fontMetrics().horizontalAdvance(textOf(w));
    for (const QString &text : otherTexts)
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(text));
    size.rwidth() += std::max(0, widest - area.width());
    return size;
}

int styleSpacing(const QWidget *panel, Qt::Orientation orientation)
{
    QStyle *style = panel->style();
    int spacing = style->pixelMetric(orientation == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing
                                                                   : QStyle::PM_LayoutVerticalSpacing,
                                     nullptr, panel);
    if (spacing < 0)
        spacing = style->combinedLayoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType,
                                               orientation, nullptr, const_cast<QWidget *>(panel));
    return std::max(spacing, 0);
}

int rightOf(const QRect &r)
{
    return r.x() + r.width();
}

int bottomOf(const QRect &r)
{
    return r.y() + r.height();
}

} // namespace

void FormFit::layOutNow(QWidget *window)
{
    // findChildren lists every parent before its children, so each layout
    // works with the size that the one above it has just given its widget.
    if (window->layout())
        window->layout()->activate();
    for (QLayout *layout : window->findChildren<QLayout *>())
        layout->activate();
}

void FormFit::fit(QWidget *panel, const QList<Row> &rows, const OtherTexts &otherTexts)
{
    const int across = styleSpacing(panel, Qt::Horizontal);
    const int down = styleSpacing(panel, Qt::Vertical);

    // The form's geometry, which every move below starts from.
    QHash<const QWidget *, QRect> form;
    int formBottom = 0;
    for (const Row &row : rows) {
        for (QWidget *w : row.left + row.right) {
            form.insert(w, w->geometry());
            formBottom = std::max(formBottom, bottomOf(w->geometry()));
            w->resize(neededSize(w, otherTexts.value(w)));
        }
    }
    // How near b may come to a, on its right or below it: as near as the
    // form has it (they may even share a line of pixels), or the style's
    // spacing where the form leaves more.
    auto gapAcross = [&](const QWidget *a, const QWidget *b) {
        return std::min(form[b].x() - rightOf(form[a]), across);
    };
    auto gapDown = [&](const QWidget *a, const QWidget *b) {
        return std::min(form[b].y() - bottomOf(form[a]), down);
    };

    // How far below its row a control goes that its row has no room for.
    QHash<const QWidget *, int> lowered;
    for (const Row &row : rows) {
        for (int i = 1; i < row.left.size(); ++i) {
            const QWidget *a = row.left.at(i - 1);
            QWidget *b = row.left.at(i);
            b->move(std::max(form[b].x(), rightOf(a->geometry()) + gapAcross(a, b)), b->y());
        }
        if (row.right.isEmpty())
            continue;
        // The right-hand part keeps to the panel's right edge, or to the
        // form's place where that lies further left. (The form assumed its
        // panels a few pixels wider than some styles make them.)
        const QWidget *last = row.right.last();
        const int nudge = std::max(0, rightOf(form[last]) - panel->width());
        for (int i = row.right.size() - 1; i >= 0; --i) {
            QWidget *w = row.right.at(i);
            int right = rightOf(form[w]) - nudge;
            if (i + 1 < row.right.size()) {
                const QWidget *next = row.right.at(i + 1);
                right = std::min(right, next->x() - gapAcross(w, next));
            }
            w->move(right - w->width(), w->y());
        }
        if (row.left.isEmpty())
            continue;
        const QWidget *a = row.left.last();
        const QWidget *b = row.right.first();
        const int shortfall = rightOf(a->geometry()) + gapAcross(a, b) - b->x();
        if (shortfall <= 0)
            continue;
        // Too near the left-hand part. Where the left-hand part leaves more
        // room between its controls than the spacing, it closes up, the
        // gaps nearest the right-hand part first, so that the row stays one.
        QVector<int> slack(row.left.size(), 0);
        int allSlack = 0;
        for (int i = 1; i < row.left.size(); ++i) {
            const QWidget *prev = row.left.at(i - 1);
            const QWidget *w = row.left.at(i);
            slack[i] = std::max(0, w->x() - (rightOf(prev->geometry()) + gapAcross(prev, w)));
            allSlack += slack[i];
        }
        if (allSlack >= shortfall) {
            int left = shortfall;
            for (int i = row.left.size() - 1; i > 0 && left > 0; --i) {
                const int shift = std::min(left, slack[i]);
                for (int j = i; j < row.left.size(); ++j)
                    row.left.at(j)->move(row.left.at(j)->x() - shift, row.left.at(j)->y());
                left -= shift;
            }
            continue;
        }
        // Where that is not enough, the right-hand part keeps to the panel's
        // edge on a line of its own, below the controls it would come too
        // near, as long as the panel holds the left-hand part whole. In a
        // panel too narrow even for that, the panel's edge rather cuts it
        // off than let it cover the left-hand part.
        if (rightOf(a->geometry()) <= panel->width() && b->x() >= 0) {
            int drop = 0;
            for (const QWidget *r : row.right) {
                for (const QWidget *l : row.left) {
                    if (rightOf(l->geometry()) + gapAcross(l, r) > r->x())
                        drop = std::max(drop, bottomOf(l->geometry()) + down - r->y());
                }
            }
            for (const QWidget *w : row.right)
                lowered.insert(w, drop);
        } else {
            for (QWidget *w : row.right)
                w->move(w->x() + shortfall, w->y());
        }
    }

    // A row moves down as a whole, below each control above it that one of
    // its controls, as they now stand, would come too near.
    QList<const QWidget *> above;
    int lowest = 0;
    for (const Row &row : rows) {
        const QList<QWidget *> members = row.left + row.right;
        int drop = 0;
        for (const QWidget *b : members) {
            for (const QWidget *a : above) {
                const bool sideBySide =
                    a->x() >= rightOf(b->geometry()) || b->x() >= rightOf(a->geometry());
                if (!sideBySide)
                    drop = std::max(drop, bottomOf(a->geometry()) + gapDown(a, b) - form[b].y()
                                              - lowered.value(b));
            }
        }
        for (QWidget *w : members) {
            w->move(w->x(), form[w].y() + lowered.value(w) + drop);
            lowest = std::max(lowest, bottomOf(w->geometry()));
            above << w;
        }
    }
    // The panel keeps the room that the form leaves under its lowest row.
    if (lowest > formBottom)
        panel->setMinimumHeight(panel->minimumHeight() + lowest - formBottom);

    // A widget around the panel whose height the form bounds gets at least
    // the height that its layout now needs, or the panel would poke out.
    for (QWidget *w = panel->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        QLayout *layout = w->layout();
        if (!layout)
            continue;
        layout->invalidate();
        const int needed = layout->totalMinimumSize().height();
        if (needed > w->maximumHeight()) {
            w->setMaximumHeight(needed);
            w->setMinimumHeight(std::max(w->minimumHeight(), needed));
        }
    }
}
