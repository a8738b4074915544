#include "statusline.h"

#include <QEvent>
#include <QFontMetrics>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>

namespace {

const QChar Ellipsis(0x2026);

// The file name, with the slash before it where there are folders.
QString nameWithSlash(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.mid(slash) : path;
}

// `path` within `width` pixels: its folders are shortened in the middle, and
// only when the file name alone is too wide is the name shortened as well.
// Empty when not even an ellipsis fits.
QString shortenPath(const QFontMetrics &metrics, const QString &path, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    // The slash stays with the name, so that the name reads as one.
    const QString name = path.mid(slash);
    const QString folders = metrics.elidedText(path.left(slash), Qt::ElideMiddle,
                                               width - metrics.horizontalAdvance(name));
    if (!folders.isEmpty())
        return folders + name;
    // An ellipsis still tells that folders were left out.
    const QString shortName = metrics.elidedText(name.mid(1), Qt::ElideMiddle,
                                                 width - metrics.horizontalAdvance(Ellipsis));
    return shortName.isEmpty() ? QString() : Ellipsis + shortName;
}

} // namespace

StatusText &StatusText::add(const QString &text)
{
    if (!text.isEmpty())
        pieces.append({text, false, part});
    return *this;
}

StatusText &StatusText::addPath(const QString &path)
{
    if (!path.isEmpty())
        pieces.append({path, true, part});
    return *this;
}

StatusText &StatusText::addNaming(const QString &message, const QString &path)
{
    const int at = path.isEmpty() ? -1 : message.indexOf(path);
    if (at < 0)
        return add(message);
    return add(message.left(at)).addPath(path).add(message.mid(at + path.size()));
}

StatusText &StatusText::detail()
{
    ++part;
    return *this;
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
    if (pieces.isEmpty() || metrics.horizontalAdvance(all) <= width)
        return all;

    // The details give way first. From the last on they go, leaving an
    // ellipsis, until the rest fit with their paths cut down as far as their
    // file names stay: a reason without the file it is about tells nothing.
    const int last = pieces.last().part;
    const QString more = QLatin1Char(' ') + Ellipsis;
    QString outcome;
    for (const Piece &piece : pieces) {
        if (piece.part == 0)
            outcome += piece.text;
    }
    for (int kept = last; kept > 0; --kept) {
        const QString tail = kept < last ? more : QString();
        const QString details = fitParts(metrics, 1, kept,
                                         width - metrics.horizontalAdvance(outcome + tail), true);
        const QString text = outcome + details + tail;
        if (!details.isEmpty() && metrics.horizontalAdvance(text) <= width)
            return text;
    }
    // Then the outcome's own paths, and at last its end.
    const QString tail = last > 0 ? more : QString();
    const QString text = fitParts(metrics, 0, 0, width - metrics.horizontalAdvance(tail), false) + tail;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString StatusText::fitParts(const QFontMetrics &metrics, int from, int to, int width, bool keepNames) const
{
    // Each path is first given the room for its file name behind an
    // ellipsis (`least`), then a share of what is left for its folders.
    struct Path
    {
        int piece;
        int least;
        int most;
    };
    QVector<Path> paths;
    int room = width;
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].part < from || pieces[i].part > to)
            continue;
        const int most = metrics.horizontalAdvance(pieces[i].text);
        if (pieces[i].path) {
            const QString &path = pieces[i].text;
            const QString name = nameWithSlash(path);
            const QString least = name.size() < path.size() ? Ellipsis + name : path;
            paths.append({i, std::min(most, metrics.horizontalAdvance(least)), most});
        }
        room -= pieces[i].path ? paths.last().least : most;
    }
    if (room < 0) {
        if (keepNames)
            return QString();
        for (Path &path : paths) {
            room += path.least;
            path.least = 0;
        }
    }
    // A path that needs less than its share gives the rest to the others.
    std::sort(paths.begin(), paths.end(),
              [](const Path &a, const Path &b) { return a.most - a.least < b.most - b.least; });
    QVector<QString> shown(pieces.size());
    for (int n = 0; n < paths.size(); ++n) {
        const Path &path = paths[n];
        const QString &full = pieces[path.piece].text;
        const int share = std::max(0, room) / int(paths.size() - n);
        QString &text = shown[path.piece];
        text = shortenPath(metrics, full, path.least + std::min(path.most - path.least, share));
        // Rounding may have left the name short, or without the slash
        // that tells it from the folders.
        if (keepNames && !text.endsWith(nameWithSlash(full)))
            return QString();
        if (text.isEmpty()) // too narrow even for an ellipsis
            text = Ellipsis;
        room -= metrics.horizontalAdvance(text) - path.least;
    }
    QString text;
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].part >= from && pieces[i].part <= to)
            text += pieces[i].path ? shown[i] : pieces[i].text;
    }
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
