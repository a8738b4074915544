// Status texts that fit the bar: long paths give way first, the end of a
// message never does, and the whole text stays at hand.

#include "statusline.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

namespace {

const QChar Ellipsis(0x2026);

StatusText failure(const QString &path, const QString &other = QString())
{
    StatusText text(QStringLiteral("Done, 1 of 2 files failed: Cannot create "));
    text.addPath(path).add(QStringLiteral(": No such file or directory"));
    if (!other.isEmpty())
        text.add(QStringLiteral("; 1 listed entry was not found: ")).addPath(other);
    return text;
}

} // namespace

class TestStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void fitted_data();
    void fitted();
    void addNamingShortensOnlyThePath();
    void barShowsWhatFitsAndKeepsTheWhole();
};

void TestStatusLine::fitted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("spare"); // pixels beyond the fixed text and one ellipsis per path
    QTest::addColumn<QString>("expected"); // "whole", "paths shortened" or "start cut"

    const QString deep = QStringLiteral("/home/user/projects/a rather long folder name/deeper still/file.bin.enc");
    QTest::newRow("fits") << "/tmp/a.enc" << QString() << 1000 << "whole";
    QTest::newRow("one long path") << deep << QString() << 120 << "paths shortened";
    QTest::newRow("a short path keeps its room") << deep << "/x" << 120 << "paths shortened";
    QTest::newRow("two long paths share") << deep << deep << 160 << "paths shortened";
    QTest::newRow("not even the fixed text fits") << deep << QString() << -150 << "start cut";
}

void TestStatusLine::fitted()
{
    QFETCH(QString, path);
    QFETCH(QString, other);
    QFETCH(int, spare);
    QFETCH(QString, expected);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const StatusText text = failure(path, other);
    const QString bare = failure(Ellipsis, other.isEmpty() ? QString() : QString(Ellipsis)).whole();
    const int width = fm.horizontalAdvance(bare) + spare;

    const QString shown = text.fitted(fm, width);
    QVERIFY2(fm.horizontalAdvance(shown) <= width, qPrintable(shown));
    const QString reason = QStringLiteral(": No such file or directory");
    if (expected == "whole") {
        QCOMPARE(shown, text.whole());
    } else if (expected == "paths shortened") {
        QVERIFY2(shown.startsWith(QStringLiteral("Done, 1 of 2 files failed: Cannot create /")), qPrintable(shown));
        QVERIFY2(shown.contains(reason), qPrintable(shown));
        QVERIFY2(shown.contains(Ellipsis), qPrintable(shown));
        // Shortened in the middle: both ends of the path are still there.
        QVERIFY2(shown.contains(QStringLiteral(".enc: No such")), qPrintable(shown));
        if (other == "/x")
            QVERIFY2(shown.endsWith(QStringLiteral("found: /x")), qPrintable(shown));
        // The room is used: not much more would have fitted.
        QVERIFY2(fm.horizontalAdvance(shown) > width - 3 * fm.averageCharWidth() * (other.isEmpty() ? 1 : 2),
                 qPrintable(shown));
    } else {
        QVERIFY2(shown.startsWith(Ellipsis), qPrintable(shown));
        QVERIFY2(shown.endsWith(reason), qPrintable(shown));
    }
}

void TestStatusLine::addNamingShortensOnlyThePath()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString path = QStringLiteral("/a/very/long/path/that/will/not/fit/at/all/x.enc");
    StatusText text;
    text.addNaming(QStringLiteral("Cannot write ") + path + QStringLiteral(": Disk full"), path);
    const QString shown = text.fitted(fm, fm.horizontalAdvance(QStringLiteral("Cannot write /a/v…x.enc: Disk full")));
    QVERIFY2(shown.startsWith(QStringLiteral("Cannot write /")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral(": Disk full")), qPrintable(shown));
    QVERIFY(shown.contains(Ellipsis));
}

void TestStatusLine::barShowsWhatFitsAndKeepsTheWhole()
{
    QMainWindow window;
    auto *bar = new QStatusBar;
    window.setStatusBar(bar);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatusLine line(bar);

    const StatusText text = failure(QStringLiteral("/home/user/some/where/deep/in/the/tree/of/folders/file.bin.enc"));
    line.show(text);
    QCOMPARE(bar->toolTip(), text.whole());
    const QString narrow = bar->currentMessage();
    QVERIFY2(narrow.contains(Ellipsis), qPrintable(narrow));

    // Wider, the bar shows more; wide enough, all of it.
    window.resize(3000, 200);
    QTRY_VERIFY(bar->currentMessage().size() > narrow.size());
    QTRY_COMPARE(bar->currentMessage(), text.whole());
    QCOMPARE(bar->toolTip(), text.whole());

    // Another text replaces both.
    line.show(StatusText(QStringLiteral("Done")));
    QCOMPARE(bar->currentMessage(), QStringLiteral("Done"));
    QCOMPARE(bar->toolTip(), QStringLiteral("Done"));
}

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
