// Status texts that fit the bar: how something ended shows first, details
// give way before it, paths lose their folders before their names, and the
// whole text stays at hand.

#include "statusline.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

namespace {

// The horizontal ellipsis character; every stretch marked "*" in an expected text must contain it,
// and "…" in a `room` text is measured as this same character.
const QChar Ellipsis(0x2026);
// Each path is long enough that its folders must give way at the widths used below, and each ends
// in a distinct name that the rows check for.
const QString Output = QStringLiteral("/home/user/projects/a rather long folder name/deeper still/big.bin.enc");
const QString Failed = QStringLiteral("/home/user/projects/a rather long folder name/pipes/fifo");
const QString Missing = QStringLiteral("/home/user/projects/a rather long folder name/removed.bin");

// A run that failed on a file and, unless `missing` is empty, missed an
// entry; stopped, it left Output.
StatusText runText(bool stopped, const QString &missing)
{
    // Stopped, the outcome is the "Stopped" sentence and the file count goes into a detail; done,
    // the count is part of the outcome itself, which is why the "done" rows keep it when
    // everything else goes.
    StatusText text;
    if (stopped)
        text.add(QStringLiteral("Stopped: ")).addPath(Output).add(QStringLiteral(" is unchanged"))
            .detail().add(QStringLiteral("; 1 of 2 files failed"));
    else
        text.add(QStringLiteral("Done, 1 of 2 files failed"));
    // The failure detail is added in both cases, so every text has at least one detail after its
    // outcome.
    text.detail().add(QStringLiteral(": Cannot open ")).addPath(Failed).add(QStringLiteral(": Not a regular file"));
    if (!missing.isEmpty())
        text.detail().add(QStringLiteral("; 1 listed entry was not found: ")).addPath(missing);
    return text;
}

// Fills in the paths: %O, %F and %M.
QString expand(QString text, const QString &missing)
{
    // An empty `missing` turns %M into nothing, which matters only for rows whose texts use %M.
    return text.replace("%O", Output).replace("%F", Failed).replace("%M", missing);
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

// Each row builds a text with runText, fits it to a width derived from `room`, and states what the
// result must look like.
void TestStatusLine::fitted_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("missing");
    // The width: that of `room`, in which "…" stands for what is left out,
    // and `spare` pixels more.
    QTest::addColumn<QString>("room");
    QTest::addColumn<int>("spare");
    // What is shown; each "*" is a shortened stretch, holding an ellipsis.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("filled"); // little of the width goes unused

    const QString stop = QStringLiteral("Stopped: %O is unchanged");
    const QString count = QStringLiteral("; 1 of 2 files failed");
    const QString reason = QStringLiteral(": Cannot open …/fifo: Not a regular file");
    const QString entry = QStringLiteral("; 1 listed entry was not found: ");
    const QString all = stop + count + ": Cannot open %F: Not a regular file" + entry + "%M";

    // With a spare of 0, the width is exactly that of the whole expanded text; `expected` has no
    // "*", so nothing may be shortened and no ellipsis is required.
    QTest::newRow("fits") << true << Missing << all << 0 << all << true;
    QTest::newRow("the details' folders go first")
        << true << Missing << stop + count + reason + entry + "…/removed.bin" << 120
        << stop + count + ": Cannot open */fifo: Not a regular file" + entry + "*/removed.bin" << true;
    QTest::newRow("a short path keeps its room")
        << true << "/x" << stop + count + reason + entry + "/x" << 120
        << stop + count + ": Cannot open */fifo: Not a regular file" + entry + "/x" << true;
    QTest::newRow("then the last detail goes")
        << true << Missing << stop + count + reason + " …" << 120
        << stop + count + ": Cannot open */fifo: Not a regular file …" << true;
    QTest::newRow("a later detail goes rather than lose its names")
        << true << Missing << stop + count + ": Cannot open …: Not a regular file …" << 5 << stop + count + " …"
        << false;
    QTest::newRow("every detail goes before the outcome is shortened")
        << true << Missing << stop + " …" << 40 << stop + " …" << false;
    QTest::newRow("the outcome's path keeps its name")
        << true << Missing << "Stopped: …/big.bin.enc is unchanged …" << 120
        << "Stopped: */big.bin.enc is unchanged …" << true;
    // The width is 10 pixels less than the outcome with a bare name, so the name itself is cut:
    // the shown text must begin "Stopped: …b", end "c is unchanged …", and have an ellipsis
    // between.
    QTest::newRow("a name too wide alone is shortened")
        << true << Missing << "Stopped: big.bin.enc is unchanged …" << -10
        << "Stopped: …b*c is unchanged …" << false;
    // Only "Stopped: " is fixed here; whatever follows must be a single stretch holding an
    // ellipsis.
    QTest::newRow("not even the outcome's words fit")
        << true << Missing << "Stopped: … is unchanged" << -40 << "Stopped: *" << false;
    QTest::newRow("done: the count is the outcome")
        << false << Missing << "Done, 1 of 2 files failed …" << 40 << "Done, 1 of 2 files failed …" << false;
    QTest::newRow("the first detail goes rather than lose its name")
        << false << Missing << "Done, 1 of 2 files failed: Cannot open …: Not a regular file …" << 5
        << "Done, 1 of 2 files failed …" << false;
    QTest::newRow("done, only a failure: its folders go first")
        << false << QString() << "Done, 1 of 2 files failed" + reason << 120
        << "Done, 1 of 2 files failed: Cannot open */fifo: Not a regular file" << true;
    QTest::newRow("done, only a failure: the detail keeps its name or goes")
        << false << QString() << "Done, 1 of 2 files failed: Cannot open …/fi: Not a regular file" << 0
        << "Done, 1 of 2 files failed …" << false;
    QTest::newRow("done, only a failure: the count stays when nothing else fits")
        << false << QString() << "Done, 1 of 2 files failed …" << 0 << "Done, 1 of 2 files failed …" << false;
}

void TestStatusLine::fitted()
{
    QFETCH(bool, stopped);
    QFETCH(QString, missing);
    QFETCH(QString, room);
    QFETCH(int, spare);
    QFETCH(QString, expected);
    QFETCH(bool, filled);

    // The widths and the fitting both use these metrics, so the room measured here is the room
    // fitted() is given.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const StatusText text = runText(stopped, missing);
    // A negative spare makes the width smaller than `room`, forcing more to give way than `room`
    // itself shows.
    const int width = fm.horizontalAdvance(expand(room, missing)) + spare;

    const QString shown = text.fitted(fm, width);
    // Whatever the row, the fitted text may never be wider than the width it was given.
    QVERIFY2(fm.horizontalAdvance(shown) <= width, qPrintable(shown));
    // Splitting on "*" and joining with "(.*)" turns the expected text into a pattern; for example
    // "Stopped: *" becomes "Stopped: (.*)", anchored so that the literal parts must match the
    // whole shown text.
    QStringList literal = expand(expected, missing).split('*');
    for (QString &part : literal)
        part = QRegularExpression::escape(part);
    const QRegularExpressionMatch match
        = QRegularExpression(QRegularExpression::anchoredPattern(literal.join("(.*)"))).match(shown);
    QVERIFY2(match.hasMatch(), qPrintable(shown));
    // Capture n is the n-th "*" stretch; each must actually contain an ellipsis, not just any
    // text.
    for (int n = 1; n < literal.size(); ++n)
        QVERIFY2(match.captured(n).contains(Ellipsis), qPrintable(shown));
    // Each shortened stretch may leave the room of a character or two.
    if (filled)
        QVERIFY2(fm.horizontalAdvance(shown) >= width - 2 * fm.averageCharWidth() * (literal.size() - 1),
                 qPrintable(shown));
}

void TestStatusLine::addNamingShortensOnlyThePath()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    // Only "x.enc" must survive, so the folders alone give way.
    const QString path = QStringLiteral("/a/very/long/path/that/will/not/fit/at/all/x.enc");
    StatusText text;
    // addNaming is handed the whole message and the path inside it, so only that span of the
    // message may be shortened.
    text.addNaming(QStringLiteral("Cannot write ") + path + QStringLiteral(": Disk full"), path);
    // The width is that of a text with the prefix, the suffix, an ellipsis and four path
    // characters, too narrow for the full path.
    const QString shown = text.fitted(fm, fm.horizontalAdvance(QStringLiteral("Cannot write /a/v…x.enc: Disk full")));
    QVERIFY2(shown.startsWith(QStringLiteral("Cannot write /")), qPrintable(shown));
    // The folders gave way, the name did not.
    QVERIFY2(shown.endsWith(QStringLiteral("/x.enc: Disk full")), qPrintable(shown));
    QVERIFY(shown.contains(Ellipsis));
}

void TestStatusLine::barShowsWhatFitsAndKeepsTheWhole()
{
    // At 400 pixels wide, the bar is too narrow for the stopped text, so the first message must be
    // shortened.
    QMainWindow window;
    auto *bar = new QStatusBar;
    window.setStatusBar(bar);
    window.resize(400, 200);
    window.show();
    // The bar is shown and sized before the StatusLine is made, so its first fit uses a real
    // width.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatusLine line(bar);

    const StatusText text = runText(true, Missing);
    line.show(text);
    // The tooltip holds the whole text even while the message is shortened.
    QCOMPARE(bar->toolTip(), text.whole());
    const QString narrow = bar->currentMessage();
    QVERIFY2(narrow.startsWith(QStringLiteral("Stopped: ")) && narrow.contains(Ellipsis), qPrintable(narrow));

    // Wider, the bar shows more; wide enough, all of it.
    window.resize(3000, 200);
    // Resizing takes effect through events, so these checks retry until the message grows and then
    // equals the whole text.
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
