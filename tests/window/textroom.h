#pragma once

// How much room a label or a button gives its text: the rectangle that its
// style draws the text in, as Qt's styles lay a widget of that kind out,
// against the width that the text takes in the widget's font and the height
// of the font's line.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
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

// The rectangle that `w`'s style draws its text in, were `w` `size` large;
// a null rectangle for a kind of widget that this does not know.
inline QRect textArea(const QWidget *w, QSize size)
{
    QStyle *style = w->style();
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        // A label draws in its contents rectangle, less its margin and indent.
        const QRect contents = label->contentsRect();
        QRect area(QPoint(0, 0), size);
        area.adjust(contents.left(), contents.top(), contents.right() + 1 - label->width(),
                    contents.bottom() + 1 - label->height());
        const int margin = label->margin();
        area.adjust(margin, margin, -margin, -margin);
        int indent = label->indent();
        if (indent < 0)
            indent = label->frameWidth() > 0 ? w->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        area.setLeft(area.left() + indent);
        return area;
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
        return button.adjusted(frame, frame, -frame, -frame);
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        // Inside the frame, less the text margins; the field clips its text
        // to this.
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = QRect(QPoint(0, 0), size);
        opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        if (edit->isReadOnly())
            opt.state |= QStyle::State_ReadOnly;
        return style->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
            .marginsRemoved(edit->textMargins());
    }
    auto *button = qobject_cast<const QAbstractButton *>(w);
    if (!button)
        return QRect();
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
        return QRect();
    }
    return style->subElementRect(contents, &opt, button);
}

// The room for text in `w` were it `size` large; -1 for a kind of widget
// that this does not know.
inline int room(const QWidget *w, QSize size)
{
    const QRect area = textArea(w, size);
    if (area.isNull())
        return -1;
    int width = area.width();
    auto *button = qobject_cast<const QAbstractButton *>(w);
    if (!button || button->icon().isNull())
        return width;
    if (auto *tool = qobject_cast<const QToolButton *>(w)) {
        if (tool->toolButtonStyle() != Qt::ToolButtonTextOnly)
            width -= tool->iconSize().width();
        return width;
    }
    return width - (button->iconSize().width() + 4); // the gap that the styles leave
}

// The line that `w` draws its text on, from the font's ascent to its
// descent, where its style puts it: centred on the text area (labels,
// buttons, choices and fields all centre their text vertically). Whatever
// glyphs the text holds, accents and descenders included, lie on this line.
inline QRectF line(const QWidget *w, QSize size)
{
    const QRect area = textArea(w, size);
    const qreal height = QFontMetricsF(w->font()).height();
    return QRectF(area.x(), area.y() + (area.height() - height) / 2, area.width(), height);
}

// Whether that line lies within the text area: nothing cut at the top or
// the bottom, and nothing drawn over the widget's frame.
inline bool lineFits(const QWidget *w, QSize size)
{
    const QRect area = textArea(w, size);
    const QRectF text = line(w, size);
    return !area.isNull() && text.top() >= area.top() && text.bottom() <= area.top() + area.height();
}

// Whether `text` fits in `w` were it `size` large.
inline bool fits(const QWidget *w, const QString &text, QSize size)
{
    return textWidth(w, text) <= room(w, size);
}

} // namespace TextRoom
