#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class QFontMetrics;
class QStatusBar;

// A status message made of pieces: first how something ended, then details.
// To fit a width the details give way first: their paths lose their
// folders, then, where even their file names do not fit whole, the details
// are dropped from the last, leaving an ellipsis. Only then is the
// outcome's own path shortened, and at last the outcome cut at its end. A
// path loses its folders before its file name, and the outcome's name goes
// only when that alone is too wide.
class StatusText
{
public:
    StatusText() = default;
    explicit StatusText(const QString &text) { add(text); }

    StatusText &add(const QString &text);
    StatusText &addPath(const QString &path);
    // Adds `message`, shortening only the first occurrence of `path` in it.
    StatusText &addNaming(const QString &message, const QString &path);
    // What is added from here on is a detail of what came before, given up
    // before it.
    StatusText &detail();

    QString whole() const;
    // The message as it fits into `width` pixels.
    QString fitted(const QFontMetrics &metrics, int width) const;

private:
    struct Piece
    {
        QString text;
        bool path;
        int part; // 0 for the outcome, then one for each detail
    };
    // The pieces of parts `from` to `to` within `width` pixels, their paths
    // sharing what the rest leaves. With `keepNames`, empty if that cannot
    // be done with every path keeping its file name.
    QString fitParts(const QFontMetrics &metrics, int from, int to, int width, bool keepNames) const;

    QVector<Piece> pieces;
    int part = 0;
};

// Shows messages in a status bar: as much as fits its width, fitted again
// whenever the bar is resized, and the whole message as its tool tip.
class StatusLine : public QObject
{
public:
    explicit StatusLine(QStatusBar *bar);

    void show(const StatusText &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The width the bar gives a message: its own less the margins and the
    // size grip that QStatusBar leaves out when it draws one.
    int messageWidth() const;
    void refit();

    QStatusBar *bar;
    StatusText current;
};
