#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class QFontMetrics;
class QStatusBar;

// A status message made of pieces. To fit a width, paths are shortened in
// the middle first; only when that is not enough is the start of the message
// cut, so that its end, such as the system's reason for a failure, is always
// shown whole.
class StatusText
{
public:
    StatusText() = default;
    explicit StatusText(const QString &text) { add(text); }

    StatusText &add(const QString &text);
    StatusText &addPath(const QString &path);
    // Adds `message`, shortening only the first occurrence of `path` in it.
    StatusText &addNaming(const QString &message, const QString &path);

    QString whole() const;
    // The message as it fits into `width` pixels.
    QString fitted(const QFontMetrics &metrics, int width) const;

private:
    struct Piece
    {
        QString text;
        bool path;
    };
    QVector<Piece> pieces;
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
