// The form with the platform's own font and style, at the window's default
// size: every text of a label or button fits its widget, every widget lies
// inside its parent, and the rows at the right of their panels stay inside
// them at other sizes too. tests/e2e/e2e.sh runs this on the X server as
// well, whose fonts differ from the offscreen ones.

#include "formaccess.h"
#include "mainwindow.h"
#include "textroom.h"
#include "../panels/offline.h"

#include <QApplication>
#include <QtTest>

class TestFormFit : public QObject
{
    Q_OBJECT

    // Shown at its default size, laid out as on screen.
    static bool showAtDefaultSize(MainWindow &window)
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && window.size() == QSize(568, 599);
    }

    // The form's own widgets: named, and not Qt's inner parts.
    static QList<QWidget *> formWidgets(QWidget &window)
    {
        QList<QWidget *> out;
        for (QWidget *w : window.findChildren<QWidget *>()) {
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                out << w;
        }
        return out;
    }

    static QString fitFailure(const QWidget *w, const QString &text)
    {
        if (TextRoom::fits(w, text, w->size()))
            return QString();
        return QStringLiteral("%1 \"%2\": the text takes %3 px, the widget (%4 px wide) has room for %5")
            .arg(w->objectName(), text)
            .arg(TextRoom::textWidth(w, text))
            .arg(w->width())
            .arg(TextRoom::room(w, w->size()));
    }

private slots:
    void initTestCase()
    {
        sendUpdateChecksNowhere();
        qInfo("platform %s, style %s, font %s", qPrintable(QGuiApplication::platformName()),
              qPrintable(QApplication::style()->objectName()),
              qPrintable(QApplication::font().toString()));
    }

    void textsFit()
    {
        MainWindow window;
        QVERIFY(showAtDefaultSize(window));
        Form form(window);
        QVERIFY(form.complete());

        QStringList failures;
        int checked = 0;
        for (QWidget *w : formWidgets(window)) {
            const QString text = TextRoom::textOf(w);
            if (text.isEmpty())
                continue;
            QVERIFY2(TextRoom::room(w, w->size()) >= 0, qPrintable(w->objectName()));
            failures << fitFailure(w, text);
            ++checked;
        }
        // The go buttons also read "Decode", and the file panel's "Stop".
        for (const char *caption : {"Decode", "Stop"})
            failures << fitFailure(form.btnGoFile, QLatin1String(caption));
        failures << fitFailure(form.btnGoText, QStringLiteral("Decode"));
        failures.removeAll(QString());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("\n   "))));
        // label, four choices, the directory picker and three push buttons
        QCOMPARE(checked, 9);
    }

    void widgetsInsideTheirParents()
    {
        MainWindow window;
        QVERIFY(showAtDefaultSize(window));

        QStringList failures;
        for (QWidget *w : formWidgets(window)) {
            const QRect parent = w->parentWidget()->rect();
            if (w->isVisible() && !parent.contains(w->geometry()))
                failures << QStringLiteral("%1 at %2,%3 %4x%5 pokes out of %6 (%7x%8)")
                                .arg(w->objectName())
                                .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                                .arg(w->parentWidget()->objectName())
                                .arg(parent.width()).arg(parent.height());
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("\n   "))));
    }

    // The go buttons (and Clear beside the text panel's) keep the form's
    // places where their panel is wide enough, and otherwise move left
    // together just as far as its right edge requires.
    void rowsStayInsideTheirPanels_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("default") << 568;
        QTest::newRow("wider") << 800;
        QTest::newRow("narrower") << 450;
        QTest::newRow("narrower than the row") << 120;
    }

    void rowsStayInsideTheirPanels()
    {
        QFETCH(int, windowWidth);
        MainWindow window;
        QVERIFY(showAtDefaultSize(window));
        Form form(window);
        QVERIFY(form.complete());
        window.resize(windowWidth, 599);
        QTRY_COMPARE(window.width(), windowWidth);
        QTRY_COMPARE(window.centralWidget()->width(), windowWidth);
        QCoreApplication::processEvents();

        // Designed: Go at 480 in the file panel; Clear at 390 and Go at 470
        // in the text panel, all 75 wide.
        auto expectedX = [](int designedX, int designedRight, int leftmost, int panelWidth) {
            return designedX - qBound(0, designedRight - panelWidth, leftmost);
        };
        const int filePanel = form.btnGoFile->parentWidget()->width();
        QCOMPARE(form.btnGoFile->x(), expectedX(480, 555, 480, filePanel));
        const int textPanel = form.btnGoText->parentWidget()->width();
        QCOMPARE(form.btnGoText->x(), expectedX(470, 545, 390, textPanel));
        QCOMPARE(form.btnClearText->x(), expectedX(390, 545, 390, textPanel));
        for (QPushButton *b : {form.btnGoFile, form.btnGoText, form.btnClearText}) {
            QCOMPARE(b->size(), QSize(75, 23));
            QCOMPARE(b->y(), 10);
            if (windowWidth >= 450)
                QVERIFY2(b->parentWidget()->rect().contains(b->geometry()), qPrintable(b->objectName()));
        }
    }
};

QTEST_MAIN(TestFormFit)
#include "tst_formfit.moc"
