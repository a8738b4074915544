#pragma once

// How much room a label or a button gives its text: the width of the rectangle
// that its style draws the text in, as Qt's styles lay a widget of that kind
// out, against the width that the text takes in the widget's font.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace TextRoom {

// The text that the widget shows, if it is a label or a button.
inline QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return QString();
}

inline int textWidth(const QWidget *w, const QString &text)
{
    return w->fontMetrics().horizontalAdvance(text);
}

// The room for text in `w` were it `size` large; -1 for a kind of widget
// that this does not know.
inline int room(const QWidget *w, QSize size)
{
    QStyle *style = w->style();
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        // A label draws in its contents rectangle, less its margin and indent.
        const int frame = label->width() - label->contentsRect().width();
        int indent = label->indent();
        if (indent < 0)
            indent = label->frameWidth() > 0 ? w->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        return size.width() - frame - 2 * label->margin() - indent;
    }
    if (auto *tool = qobject_cast<const QToolButton *>(w)) {
        // Inside the frame of the button part.
        QStyleOptionToolButton opt;
        opt.initFrom(tool);
        opt.rect = QRect(QPoint(0, 0), size);
        opt.text = tool->text();
        opt.icon = tool->icon();
        opt.iconSize = tool->iconSize();
        opt.toolButtonStyle = tool->toolButtonStyle();
        opt.subControls = QStyle::SC_ToolButton;
        const QRect button = style->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, tool);
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, tool);
        int width = button.width() - 2 * frame;
        if (!tool->icon().isNull() && tool->toolButtonStyle() != Qt::ToolButtonTextOnly)
            width -= tool->iconSize().width();
        return width;
    }
    auto *button = qobject_cast<const QAbstractButton *>(w);
    if (!button)
        return -1;
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.rect = QRect(QPoint(0, 0), size);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    QStyle::SubElement contents;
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
    } else if (qobject_cast<const QCheckBox *>(w)) {
        contents = QStyle::SE_CheckBoxContents;
    } else {
        return -1;
    }
    int width = style->subElementRect(contents, &opt, button).width();
    if (!button->icon().isNull())
        width -= button->iconSize().width() + 4; // the gap that the styles leave
    return width;
}

// Whether `text` fits in `w` were it `size` large.
inline bool fits(const QWidget *w, const QString &text, QSize size)
{
    return textWidth(w, text) <= room(w, size);
}

} // namespace TextRoom
