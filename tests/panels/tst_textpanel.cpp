#include "mainwindow.h"
#include "offline.h"

#include <QtTest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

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
};

QTEST_MAIN(TestTextPanel)
#include "tst_textpanel.moc"
