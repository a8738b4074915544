#include "mainwindow.h"
#include "offline.h"
#include "textboxlayout.h"

#include <QtTest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

// The text panel driven through its widgets, as a user would.
class TestTextPanel : public QObject
{
    Q_OBJECT

    struct Panel
    {
        explicit Panel(MainWindow &w)
            : input(w.findChild<QPlainTextEdit *>(QStringLiteral("textInput"))),
              output(w.findChild<QPlainTextEdit *>(QStringLiteral("textOutput"))),
              encode(w.findChild<QRadioButton *>(QStringLiteral("checkEncodeText"))),
              decode(w.findChild<QRadioButton *>(QStringLiteral("checkDecodeText"))),
              go(w.findChild<QPushButton *>(QStringLiteral("btnGoText"))),
              clear(w.findChild<QPushButton *>(QStringLiteral("btnClearText")))
        {
        }
        bool complete() const { return input && output && encode && decode && go && clear; }
        // The direction as a user chooses it: a click on a radio button.
        void choose(bool decoding) { (decoding ? decode : encode)->click(); }

        QPlainTextEdit *input;
        QPlainTextEdit *output;
        QRadioButton *encode;
        QRadioButton *decode;
        QPushButton *go;
        QPushButton *clear;
    };

    static QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

    // Words and spaces, several lines long in either box.
    static QString prose(int words)
    {
        static const char *const some[] = {"the", "window", "converts", "text", "and",
                                           "files", "to", "base64", "at", "once"};
        QStringList out;
        for (int i = 0; i < words; ++i)
            out << QString::fromLatin1(some[(i * 7) % 10]);
        return out.join(QLatin1Char(' '));
    }

    // The base64 of prose: one word, however long.
    static QString base64Line(int bytes) { return b64(prose(bytes / 4).toUtf8().left(bytes)); }

    // Lays out every paragraph of the box as painting it would.
    static void layOut(QPlainTextEdit *box)
    {
        QAbstractTextDocumentLayout *layout = box->document()->documentLayout();
        for (QTextBlock b = box->document()->firstBlock(); b.isValid(); b = b.next())
            layout->blockBoundingRect(b);
    }

    // Checks how `block` is wrapped: at spaces only, or across its runs.
    static void verifyWrapped(const QTextBlock &block, bool anywhere)
    {
        const QTextLayout *layout = block.layout();
        QVERIFY(layout->lineCount() > 1);
        QCOMPARE(layout->textOption().wrapMode(),
                 anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QString text = block.text();
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QVERIFY(line.textLength() > 0);
            QVERIFY(line.naturalTextWidth() <= line.width());
            // Word wrap splits only a word wider than the line: a line then
            // ends with a space, or holds a piece of such a word alone.
            const QString shown = text.mid(line.textStart(), line.textLength());
            if (!anywhere && !shown.endsWith(QLatin1Char(' ')))
                QVERIFY2(!shown.contains(QLatin1Char(' ')), qPrintable(shown));
        }
    }

private slots:
    void initTestCase() { sendUpdateChecksNowhere(); }

    void convert_data()
    {
        QTest::addColumn<bool>("decoding");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("expected");

        // Encoding: the expected text is Qt's own encoding of the UTF-8
        // bytes that the input must turn into.
        QTest::newRow("encode empty") << false << "" << 1 << "";
        QTest::newRow("encode ASCII") << false << "Hello, world" << 1 << "SGVsbG8sIHdvcmxk";
        QTest::newRow("encode UTF-8") << false << QString::fromUtf8("é€😀") << 1
                                      << b64("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
        QTest::newRow("encode line breaks as LF")
            << false << QString::fromUtf8("a\nb\u2028c\u2029d") << 1 << b64("a\nb\nc\nd");
        QTest::newRow("encode CRLF as LF") << false << "a\r\nb" << 1 << b64("a\nb");
        QTest::newRow("encode no-break space as space")
            << false << QString::fromUtf8("a\u00A0b") << 1 << b64("a b");
        const QByteArray longText(1000, 'x');
        QTest::newRow("encode long text in one line")
            << false << QString::fromLatin1(longText) << 1 << b64(longText);
        const QByteArray longerThanAScreen(TextBoxLayout::LongParagraph, 'x');
        QTest::newRow("encode a paragraph longer than a screen")
            << false << QString::fromLatin1(longerThanAScreen) << 1 << b64(longerThanAScreen);
        QTest::newRow("encode repeated clicks") << false << "abcd" << 3 << "YWJjZA==";

        // Decoding.
        QTest::newRow("decode empty") << true << "" << 1 << "";
        QTest::newRow("decode plain") << true << "SGVsbG8sIHdvcmxk" << 1 << "Hello, world";
        QTest::newRow("decode wrapped and indented")
            << true << "  SGVs\n    bG8s\r\n\tIHdv  \ncmxk\n" << 1 << "Hello, world";
        QTest::newRow("decode '=' in the middle") << true << "SGVs=bG8=" << 1 << "Hello";
        QTest::newRow("decode padding kept") << true << "SGk=" << 1 << "Hi";
        QTest::newRow("decode one alphabet character") << true << "=S=\n" << 1 << "";
        QTest::newRow("decode no alphabet character") << true << " =\n= " << 1 << "";
        QTest::newRow("decode trailing partial group") << true << "SGkh" "Q" << 1 << "Hi!";
        QTest::newRow("decode UTF-8") << true << b64("\xC3\xA9\xE2\x82\xAC") << 1
                                      << QString::fromUtf8("é€");
        QTest::newRow("decode zero byte first") << true << b64(QByteArray("\0abc", 4)) << 1 << "";
        QTest::newRow("decode zero byte inside")
            << true << b64(QByteArray("ab\0cd", 5)) << 1 << "ab";
        QTest::newRow("decode leading BOM dropped")
            << true << b64("\xEF\xBB\xBFhi") << 1 << "hi";
        QTest::newRow("decode inner BOM kept")
            << true << b64("h\xEF\xBB\xBFi") << 1 << QString::fromUtf8("h\uFEFFi");
        QTest::newRow("decode malformed UTF-8")
            << true << b64("A\xFF" "B") << 1 << QString::fromUtf8("A\uFFFDB");
        // A sequence cut short by the end: one replacement per byte.
        QTest::newRow("decode truncated sequence")
            << true << b64("ok\xE2\x82") << 1 << QString::fromUtf8("ok\uFFFD\uFFFD");
        QTest::newRow("decode line breaks") << true << b64("one\ntwo") << 1 << "one\ntwo";
        const QString longProse = prose(TextBoxLayout::LongParagraph / 4);
        QTest::newRow("decode to a paragraph longer than a screen")
            << true << b64(longProse.toUtf8()) << 1 << longProse;
        QTest::newRow("decode repeated clicks") << true << "SGk=" << 2 << "Hi";
    }

    void convert()
    {
        QFETCH(bool, decoding);
        QFETCH(QString, input);
        QFETCH(int, clicks);
        QFETCH(QString, expected);

        MainWindow w;
        Panel panel(w);
        QVERIFY(panel.complete());

        // A stale result that every conversion must replace.
        panel.input->setPlainText(QStringLiteral("stale"));
        QTest::mouseClick(panel.go, Qt::LeftButton);
        QVERIFY(!panel.output->toPlainText().isEmpty());

        panel.choose(decoding);
        QCOMPARE(panel.decode->isChecked(), decoding);
        panel.input->setPlainText(input);
        const QString inputShown = panel.input->toPlainText();
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(panel.go, Qt::LeftButton);

        QCOMPARE(panel.output->toPlainText(), expected);
        QCOMPARE(panel.input->toPlainText(), inputShown);
        QVERIFY(panel.output->isReadOnly());
    }

    // The go button names the checked choice; switching leaves the result.
    void choice()
    {
        MainWindow w;
        Panel panel(w);
        QVERIFY(panel.complete());
        QVERIFY(panel.encode->isChecked());
        QCOMPARE(panel.go->text(), QStringLiteral("Encode"));

        panel.input->setPlainText(QStringLiteral("Hi"));
        QTest::mouseClick(panel.go, Qt::LeftButton);
        QCOMPARE(panel.output->toPlainText(), QStringLiteral("SGk="));

        panel.choose(true);
        QVERIFY(!panel.encode->isChecked());
        QCOMPARE(panel.go->text(), QStringLiteral("Decode"));
        QCOMPARE(panel.output->toPlainText(), QStringLiteral("SGk="));

        panel.choose(true); // already checked: nothing changes
        QVERIFY(panel.decode->isChecked());
        QCOMPARE(panel.go->text(), QStringLiteral("Decode"));

        panel.choose(false);
        QCOMPARE(panel.go->text(), QStringLiteral("Encode"));
        QCOMPARE(panel.output->toPlainText(), QStringLiteral("SGk="));
        QCOMPARE(panel.input->toPlainText(), QStringLiteral("Hi"));
    }

    void clear_data()
    {
        QTest::addColumn<bool>("decoding");
        QTest::newRow("encode chosen") << false;
        QTest::newRow("decode chosen") << true;
    }

    void clear()
    {
        QFETCH(bool, decoding);
        MainWindow w;
        Panel panel(w);
        QVERIFY(panel.complete());

        panel.choose(decoding);
        panel.input->setPlainText(QStringLiteral("SGVsbG8="));
        QTest::mouseClick(panel.go, Qt::LeftButton);
        QVERIFY(!panel.output->toPlainText().isEmpty());

        QTest::mouseClick(panel.clear, Qt::LeftButton);
        QCOMPARE(panel.input->toPlainText(), QString());
        QCOMPARE(panel.output->toPlainText(), QString());
        QCOMPARE(panel.decode->isChecked(), decoding);
        QCOMPARE(panel.go->text(), decoding ? QStringLiteral("Decode") : QStringLiteral("Encode"));

        // Nothing of the cleared text is remembered.
        QTest::mouseClick(panel.go, Qt::LeftButton);
        QCOMPARE(panel.output->toPlainText(), QString());
    }

    // Which paragraphs wrap anywhere: those with a run of more than
    // LongestWord characters without a space that Qt breaks at.
    void wrapChoice_data()
    {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<bool>("anywhere");

        const int limit = TextBoxLayout::LongestWord;
        const QString half(limit / 2 + 1, QLatin1Char('a'));
        QTest::newRow("empty") << "" << false;
        QTest::newRow("prose") << prose(2000) << false;
        QTest::newRow("run at the limit") << QString(limit, QLatin1Char('a')) << false;
        QTest::newRow("run over the limit") << QString(limit + 1, QLatin1Char('a')) << true;
        QTest::newRow("run over the limit after prose")
            << prose(300) + QLatin1Char(' ') + QString(limit + 1, QLatin1Char('a')) << true;
        QTest::newRow("runs at the limit between spaces")
            << QString(limit, QLatin1Char('a')) + QLatin1Char(' ') + QString(limit, QLatin1Char('a'))
            << false;
        QTest::newRow("tab breaks") << half + QLatin1Char('\t') + half << false;
        QTest::newRow("line separator breaks") << half + QChar(0x2028) + half << false;
        QTest::newRow("ideographic space breaks") << half + QChar(0x3000) + half << false;
        QTest::newRow("no-break space does not") << half + QChar(0x00A0) + half << true;
        QTest::newRow("narrow no-break space does not") << half + QChar(0x202F) + half << true;
        QTest::newRow("figure space does not") << half + QChar(0x2007) + half << true;
        QTest::newRow("base64") << base64Line(3000) << true;
    }

    void wrapChoice()
    {
        QFETCH(QString, paragraph);
        QFETCH(bool, anywhere);
        QCOMPARE(TextBoxLayout::wrapsAnywhere(paragraph), anywhere);
    }

    // Prose keeps word wrap and a one-line base64 text wraps anywhere, side
    // by side in one box, typed into the input or shown as a result.
    void wrapModes_data()
    {
        QTest::addColumn<bool>("inOutput");
        QTest::newRow("input") << false;
        QTest::newRow("output") << true;
    }

    void wrapModes()
    {
        QFETCH(bool, inOutput);
        MainWindow w;
        Panel panel(w);
        QVERIFY(panel.complete());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        QString paragraphs[] = {prose(120), base64Line(4000), prose(150)};
        const QString text = paragraphs[0] + QLatin1Char('\n') + paragraphs[1] + QLatin1Char('\n')
                             + paragraphs[2];
        QPlainTextEdit *box = inOutput ? panel.output : panel.input;
        if (inOutput) {
            panel.input->setPlainText(b64(text.toUtf8()));
            panel.choose(true);
            QTest::mouseClick(panel.go, Qt::LeftButton);
        } else {
            panel.input->setFocus();
            panel.input->insertPlainText(text); // as a paste does
        }
        QCOMPARE(box->toPlainText(), text);
        auto verifyParagraphs = [&] {
            layOut(box);
            QTextBlock block = box->document()->firstBlock();
            for (int i = 0; i < 3; ++i, block = block.next()) {
                QVERIFY(block.isValid());
                QCOMPARE(block.text(), paragraphs[i]);
                verifyWrapped(block, i == 1);
                if (QTest::currentTestFailed())
                    return;
            }
            QVERIFY(!block.isValid());
        };
        verifyParagraphs();
        if (QTest::currentTestFailed())
            return;

        // More base64 lengthens its paragraph at once; the box then sets its
        // scroll bar and lays out the prose around it meanwhile.
        QTextBlock base64 = box->document()->firstBlock().next();
        base64.previous().layout()->clearLayout();
        base64.next().layout()->clearLayout();
        QTextCursor cursor(base64);
        cursor.movePosition(QTextCursor::EndOfBlock);
        const QString more = base64Line(900);
        cursor.insertText(more);
        paragraphs[1] += more;
        verifyParagraphs();
        if (QTest::currentTestFailed())
            return;
        // The box's own setting is left as it was.
        QCOMPARE(box->document()->defaultTextOption().wrapMode(),
                 QTextOption::WrapAtWordBoundaryOrAnywhere);
        QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // The choice follows the text as it is edited.
    void wrapFollowsEdits()
    {
        MainWindow w;
        Panel panel(w);
        QVERIFY(panel.complete());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        panel.input->setPlainText(QString(3 * TextBoxLayout::LongestWord / 2, QLatin1Char('a')));
        layOut(panel.input);
        verifyWrapped(panel.input->document()->firstBlock(), true);

        // A space typed in the middle leaves runs short enough for word wrap.
        QTextCursor cursor(panel.input->document());
        cursor.setPosition(TextBoxLayout::LongestWord / 2);
        panel.input->setTextCursor(cursor);
        QTest::keyClick(panel.input, Qt::Key_Space);
        layOut(panel.input);
        verifyWrapped(panel.input->document()->firstBlock(), false);

        QTest::keyClick(panel.input, Qt::Key_Backspace);
        layOut(panel.input);
        verifyWrapped(panel.input->document()->firstBlock(), true);
    }

    // A paragraph longer than any screen is tall: the box shows its scroll
    // bar before laying it out, not after, keeps the paragraph's shaped text
    // for painting, and drops both when the paragraph goes.
    void longParagraph()
    {
        MainWindow w;
        Panel panel(w);
        QVERIFY(panel.complete());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QScrollBar *bar = panel.output->verticalScrollBar();
        QVERIFY(!bar->isVisible());

        panel.input->setPlainText(prose(TextBoxLayout::LongParagraph / 4));
        QTest::mouseClick(panel.go, Qt::LeftButton);
        // No event has been handled since the click: Qt alone would show
        // the bar later, and lay the paragraph out once more for it.
        QVERIFY(bar->isVisible());
        const QTextBlock block = panel.output->document()->firstBlock();
        QVERIFY(block.length() > TextBoxLayout::LongParagraph);
        const QTextLayout *layout = block.layout();
        QVERIFY(layout->lineCount() > 100);
        QCOMPARE(layout->lineAt(0).width(),
                 panel.output->viewport()->width() - 2 * panel.output->document()->documentMargin());
        QVERIFY(layout->cacheEnabled());
        verifyWrapped(block, true);

        QTest::mouseClick(panel.clear, Qt::LeftButton);
        QCOMPARE(panel.output->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QTRY_VERIFY(!bar->isVisible());
        QVERIFY(!panel.output->document()->firstBlock().layout()->cacheEnabled());
    }
};

QTEST_MAIN(TestTextPanel)
#include "tst_textpanel.moc"
