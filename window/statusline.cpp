#include "statusline.h"

#include <QEvent>
#include <QFontMetrics>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>

StatusText &StatusText::add(const QString &text)
{
    if (!text.isEmpty())
        pieces.append({text, false});
    return *this;
}

StatusText &StatusText::addPath(const QString &path)
{
    if (!path.isEmpty())
        pieces.append({path, true});
    return *this;
}

StatusText &StatusText::addNaming(const QString &message, const QString &path)
{
    const int at = path.isEmpty() ? -1 : message.indexOf(path);
    if (at < 0)
        return add(message);
    return add(message.left(at)).addPath(path).add(message.mid(at + path.size()));
}

QString StatusText::whole() const
{
    QString text;
    for (const Piece &piece : pieces)
        text += piece.text;
    return text;
}

QString StatusText::fitted(const QFontMetrics &metrics, int width) const
{
    const QString all = whole();
    if (metrics.horizontalAdvance(all) <= width)
        return all;

    // What the fixed pieces leave is shared among the paths; a path that
    // needs less than its share gives the rest to the others.
    int budget = width;
    QVector<int> paths;
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].path)
            paths.append(i);
        else
            budget -= metrics.horizontalAdvance(pieces[i].text);
    }
    std::sort(paths.begin(), paths.end(), [&](int a, int b) {
        return metrics.horizontalAdvance(pieces[a].text) < metrics.horizontalAdvance(pieces[b].text);
    });
    QVector<QString> shown(pieces.size());
    for (int n = 0; n < paths.size(); ++n) {
        const int i = paths[n];
        const int share = std::max(0, budget) / int(paths.size() - n);
        shown[i] = metrics.elidedText(pieces[i].text, Qt::ElideMiddle, share);
        if (shown[i].isEmpty()) // too narrow even for an ellipsis
            shown[i] = QString(QChar(0x2026));
        budget -= metrics.horizontalAdvance(shown[i]);
    }
    QString text;
    for (int i = 0; i < pieces.size(); ++i)
        text += pieces[i].path ? shown[i] : pieces[i].text;
    // Still too wide: give up the start. A message ends with what matters
    // most, such as the system's reason for a failure.
    if (metrics.horizontalAdvance(text) > width)
        text = metrics.elidedText(text, Qt::ElideLeft, width);
    return text;
}

StatusLine::StatusLine(QStatusBar *bar) : QObject(bar), bar(bar)
{
    bar->installEventFilter(this);
}

void StatusLine::show(const StatusText &text)
{
    current = text;
    bar->setToolTip(text.whole());
    bar->showMessage(bar->isVisible() ? text.fitted(bar->fontMetrics(), messageWidth()) : text.whole(), 0);
}

bool StatusLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bar && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        refit();
    return QObject::eventFilter(watched, event);
}

void StatusLine::refit()
{
    // Only our own message, and only when it reads differently at the new
    // width: every new text is announced to the bar's listeners.
    if (bar->currentMessage().isEmpty() || bar->toolTip() != current.whole())
        return;
    const QString text = current.fitted(bar->fontMetrics(), messageWidth());
    if (text != bar->currentMessage())
        bar->showMessage(text, 0);
}

int StatusLine::messageWidth() const
{
    int left = 6;
    int right = bar->width() - 12;
    if (const auto *grip = bar->findChild<QSizeGrip *>()) {
        if (grip->isVisible()) {
            if (bar->layoutDirection() == Qt::RightToLeft)
                left = grip->x() + grip->width();
            else
                right = grip->x();
        }
    }
    // Text is drawn from the left edge of this area; keep a pixel spare for
    // the rounding of its advance.
    return std::max(0, right - left - 1);
}
