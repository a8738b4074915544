// textpanel-bench [--kib N] [--plain-layout] [--text prose|words]
// Times the text panel as a user works it, on the real window: paste prose
// into the input box, encode and show the result, paste that base64 into the
// input box, decode and show the result. Each step counts until the window
// has handled its events and painted. Run it offscreen
// (QT_QPA_PLATFORM=offscreen); bench/textpanel.sh does, with the peak memory.
//
//   --kib N          size of the prose (default 10240: 10 MiB)
//   --plain-layout   give both boxes Qt's own layout, for comparison
//   --text words     instead of prose, words of 999 letters between single
//                    spaces: the longest runs that still wrap at words
//
// Prints one line per step and exits 0 when the decoded text equals the
// prose, 1 when it does not, 2 on bad arguments.
#include "mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>

#include <cstdio>

namespace {

// English-like prose: sentences of common words in paragraphs of a few
// hundred characters, one paragraph per line with a blank line between, as
// text pasted from a document is. Deterministic, so that runs compare.
QString prose(int bytes)
{
    static const char *const words[] = {
        "the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on",
        "are", "as", "with", "his", "they", "at", "be", "this", "have", "from", "or", "one",
        "had", "by", "word", "but", "not", "what", "all", "were", "we", "when", "your", "can",
        "said", "there", "use", "an", "each", "which", "she", "do", "how", "their", "if",
        "will", "up", "other", "about", "out", "many", "then", "them", "these", "so", "some",
        "her", "would", "make", "like", "him", "into", "time", "has", "look", "two", "more",
        "write", "go", "see", "number", "no", "way", "could", "people", "my", "than", "first",
        "water", "been", "call", "who", "oil", "its", "now", "find", "long", "down", "day",
        "did", "get", "come", "made", "may", "part", "software", "freedom", "distribution",
        "conditions", "permission", "modification", "license", "program", "original"};
    const int wordCount = int(sizeof words / sizeof *words);
    quint32 state = 20170620;
    auto next = [&state](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    QString text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) {
        const int sentences = 2 + int(next(6));
        for (int s = 0; s < sentences; ++s) {
            const int length = 6 + int(next(18));
            for (int w = 0; w < length; ++w) {
                QString word = QString::fromLatin1(words[next(wordCount)]);
                if (w == 0)
                    word[0] = word[0].toUpper();
                text += word;
                text += w + 1 < length ? (next(12) == 0 ? QStringLiteral(", ") : QStringLiteral(" "))
                                       : QStringLiteral(". ");
            }
        }
        text.chop(1);
        text += QStringLiteral("\n\n");
    }
    text.truncate(bytes);
    return text;
}

// Words of 999 letters: word wrap's worst case below the limit.
QString longWords(int bytes)
{
    QString text;
    text.reserve(bytes);
    const QString word = QString(999, QLatin1Char('w')) + QLatin1Char(' ');
    while (text.size() < bytes)
        text += word;
    text.truncate(bytes);
    return text;
}

// Lets the window handle what the step queued (the scroll bars shown, the
// boxes laid out again) and paint, as the event loop would.
void settle(QWidget &window)
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        window.repaint();
    }
}

template <class Step>
double timed(const char *name, QWidget &window, Step &&step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    settle(window);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-28s %8.3f s\n", name, seconds);
    std::fflush(stdout);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int kib = 10240;
    bool plainLayout = false;
    QString kind = QStringLiteral("prose");
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--kib") && i + 1 < args.size())
            kib = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--plain-layout"))
            plainLayout = true;
        else if (args.at(i) == QLatin1String("--text") && i + 1 < args.size())
            kind = args.at(++i);
        else
            kib = 0;
    }
    if (kib <= 0 || (kind != QLatin1String("prose") && kind != QLatin1String("words"))) {
        std::fprintf(stderr, "usage: textpanel-bench [--kib N] [--plain-layout] [--text prose|words]\n");
        return 2;
    }

    MainWindow window;
    auto *input = window.findChild<QPlainTextEdit *>(QStringLiteral("textInput"));
    auto *output = window.findChild<QPlainTextEdit *>(QStringLiteral("textOutput"));
    auto *go = window.findChild<QPushButton *>(QStringLiteral("btnGoText"));
    auto *decode = window.findChild<QRadioButton *>(QStringLiteral("checkDecodeText"));
    if (!input || !output || !go || !decode) {
        std::fprintf(stderr, "textpanel-bench: the window has no text panel\n");
        return 2;
    }
    if (plainLayout) {
        input->setDocument(nullptr); // a new document with Qt's own layout
        output->setDocument(nullptr);
    }
    window.show();
    settle(window);

    const QString text = kind == QLatin1String("prose") ? prose(kib * 1024) : longWords(kib * 1024);
    std::printf("%s: %d KiB of %s\n", plainLayout ? "Qt's own layout" : "the program's layout",
                kib, qPrintable(kind));
    QClipboard *clipboard = QGuiApplication::clipboard();

    clipboard->setText(text);
    input->setFocus();
    double total = 0;
    total += timed("paste the text", window, [&] { input->paste(); });
    total += timed("encode and show", window, [&] { go->click(); });

    QScrollBar *scroll = output->verticalScrollBar();
    timed("scroll the result (4 steps)", window, [&] {
        for (int i = 1; i <= 4; ++i) {
            scroll->setValue(scroll->maximum() / 4 * i);
            window.repaint();
        }
    });

    const QString encoded = output->toPlainText();
    clipboard->setText(encoded);
    std::printf("(base64: %d characters in one line)\n", encoded.size());
    input->setFocus();
    total += timed("paste the base64", window, [&] {
        input->selectAll();
        input->paste();
    });
    decode->click();
    total += timed("decode and show", window, [&] { go->click(); });
    std::printf("%-28s %8.3f s\n", "all four steps", total);

    if (output->toPlainText() != text) {
        std::fprintf(stderr, "textpanel-bench: the decoded text differs from the original\n");
        return 1;
    }
    return 0;
}
