// The form with the platform's own font and style, at the window's default
// size and at other widths: every text of a label, button or field fits its
// widget, across and down, and every choice's indicator too; every widget
// lies inside its parent; no control lies over another; where the fonts fit
// the form, its geometry stays; and a change of the window's width moves
// nothing in the panels whose controls the form places by hand: a narrower
// window cuts their rows off at the right. CTest runs this with the fonts
// of 96, 120, 144, 168 and 192 DPI (QT_FONT_DPI); tests/e2e/e2e.sh runs it
// on the X server as well, whose fonts differ from the offscreen ones.

#include "formaccess.h"
#include "formfit.h"
#include "mainwindow.h"
#include "textroom.h"
#include "ui_mainwindow.h"
#include "../panels/offline.h"

#include <QApplication>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

class TestFormFit : public QObject
{
    Q_OBJECT

    // The window's size in the form.
    static constexpr int FormWidth = 568;
    static constexpr int FormHeight = 599;

    // Shown at its default size, laid out as on screen: as wide as the form
    // has it, and as high too unless larger fonts make the layout ask more.
    static bool showAtDefaultSize(MainWindow &window)
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // A layout that needs more height than the window has grows the
        // window once its request is handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const int height = qMax(FormHeight, window.minimumSizeHint().height());
        return window.size() == QSize(FormWidth, height);
    }

    // Makes the shown window `width` wide, or as narrow as it goes for 0.
    static bool resizeTo(MainWindow &window, int width)
    {
        if (width == 0)
            width = window.minimumSizeHint().width();
        window.resize(width, window.height());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return window.width() == width && window.centralWidget()->width() == width;
    }

    // Shown at its default size, then made `width` wide.
    static bool showAtWidth(MainWindow &window, int width)
    {
        return showAtDefaultSize(window) && resizeTo(window, width);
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

    // The panels whose controls the form places by hand, not by a layout.
    static QList<QWidget *> handPlacedPanels(const Form &form)
    {
        return {form.btnGoFile->parentWidget(), form.checkEncodeText->parentWidget(),
                form.btnGoText->parentWidget()};
    }

    static QString describe(const QWidget *w)
    {
        return QStringLiteral("%1 at %2,%3 %4x%5")
            .arg(w->objectName())
            .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height());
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

    static QString lineFailure(const QWidget *w)
    {
        if (TextRoom::lineFits(w, w->size()))
            return QString();
        const QRectF line = TextRoom::line(w, w->size());
        const QRect area = TextRoom::textArea(w, w->size());
        return QStringLiteral("%1: its line of text runs from y %2 to %3, its text area from %4 to %5")
            .arg(describe(w))
            .arg(line.top(), 0, 'f', 1)
            .arg(line.bottom(), 0, 'f', 1)
            .arg(area.top())
            .arg(area.top() + area.height());
    }

    // The buttons kept at their panels' right edges, with every caption
    // that each of them shows.
    static QList<QPair<QPushButton *, QStringList>> edgeRows(const Form &form)
    {
        return {{form.btnGoFile, {"Encode", "Decode", "Stop"}},
                {form.btnGoText, {"Encode", "Decode"}},
                {form.btnClearText, {"Clear"}}};
    }

    // Whether `w`'s texts all have room, across and down, were it `size`.
    static bool textsFitAt(const QWidget *w, const QStringList &texts, QSize size)
    {
        for (const QString &text : texts) {
            if (!TextRoom::fits(w, text, size))
                return false;
        }
        return TextRoom::lineFits(w, size);
    }

    static QString indicatorFailure(const QWidget *w)
    {
        QStyleOptionButton opt;
        opt.initFrom(w);
        QStyle::SubElement indicator;
        if (qobject_cast<const QRadioButton *>(w))
            indicator = QStyle::SE_RadioButtonIndicator;
        else if (qobject_cast<const QCheckBox *>(w))
            indicator = QStyle::SE_CheckBoxIndicator;
        else
            return QString();
        const QRect r = w->style()->subElementRect(indicator, &opt, w);
        if (w->rect().contains(r))
            return QString();
        return QStringLiteral("%1: its indicator, %2 px high, lies at y %3")
            .arg(describe(w)).arg(r.height()).arg(r.y());
    }

    // The two pairs that the form itself lets share a line of pixels: the
    // directory field and its pick button one column, the label above and
    // the field one row.
    static bool sharedByTheForm(const QWidget *a, const QWidget *b, const QRect &common, const Form &form)
    {
        auto pair = [&](const QWidget *x, const QWidget *y) {
            return (a == x && b == y) || (a == y && b == x);
        };
        if (pair(form.textOutputDirectory, form.btnPickDir))
            return common.width() == 1;
        if (pair(form.label, form.textOutputDirectory))
            return common.height() == 1;
        return false;
    }

    static void addWindowWidths()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("default") << FormWidth;
        QTest::newRow("wider") << 800;
        QTest::newRow("450 px") << 450;
        QTest::newRow("400 px") << 400;
        QTest::newRow("300 px") << 300;
        QTest::newRow("narrowest") << 0; // narrower than any row
    }

private slots:
    void initTestCase()
    {
        sendUpdateChecksNowhere();
        const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
        qInfo("platform %s, style %s, font %s, %g DPI", qPrintable(QGuiApplication::platformName()),
              qPrintable(QApplication::style()->objectName()),
              qPrintable(QApplication::font().toString()), dpi);
        // The font setting asked for is the one that the checks run with.
        if (qEnvironmentVariableIsSet("QT_FONT_DPI"))
            QCOMPARE(qRound(dpi), qEnvironmentVariableIntValue("QT_FONT_DPI"));
    }

    // Every text fits across its widget, unless the window's edge cuts the
    // widget off, and its line fits down the widget.
    void textsFit_data() { addWindowWidths(); }

    void textsFit()
    {
        QFETCH(int, windowWidth);
        MainWindow window;
        QVERIFY(showAtWidth(window, windowWidth));
        Form form(window);
        QVERIFY(form.complete());

        QStringList failures;
        int checked = 0;
        for (QWidget *w : formWidgets(window)) {
            const QString text = TextRoom::textOf(w);
            if (text.isEmpty() && !qobject_cast<QLineEdit *>(w))
                continue;
            QVERIFY2(TextRoom::room(w, w->size()) >= 0, qPrintable(w->objectName()));
            if (!text.isEmpty() && w->geometry().right() <= w->parentWidget()->rect().right())
                failures << fitFailure(w, text);
            failures << lineFailure(w) << indicatorFailure(w);
            ++checked;
        }
        // The go buttons also read "Decode", and the file panel's "Stop".
        for (const auto &button : edgeRows(form)) {
            const QWidget *b = button.first;
            if (b->geometry().right() <= b->parentWidget()->rect().right()) {
                for (const QString &caption : button.second)
                    failures << fitFailure(b, caption);
            }
        }
        failures.removeAll(QString());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("\n   "))));
        // label, four choices, the directory field and its picker, and three
        // push buttons
        QCOMPARE(checked, 10);
    }

    // Every widget lies inside its parent. A window narrower than the form
    // may cut widgets off at the right; nothing pokes out anywhere else.
    void widgetsInsideTheirParents_data() { addWindowWidths(); }

    void widgetsInsideTheirParents()
    {
        QFETCH(int, windowWidth);
        MainWindow window;
        QVERIFY(showAtWidth(window, windowWidth));

        QStringList failures;
        for (QWidget *w : formWidgets(window)) {
            if (!w->isVisible())
                continue;
            const QRect parent = w->parentWidget()->rect();
            const QRect g = w->geometry();
            const bool inside = window.width() >= FormWidth
                                    ? parent.contains(g)
                                    : g.left() >= 0 && g.top() >= 0 && g.bottom() <= parent.bottom();
            if (!inside)
                failures << QStringLiteral("%1 pokes out of %2 (%3x%4)")
                                .arg(describe(w), w->parentWidget()->objectName())
                                .arg(parent.width()).arg(parent.height());
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("\n   "))));
    }

    // No control covers another (all but the lines of pixels that the form
    // lets two controls share).
    void noControlOverAnother_data() { addWindowWidths(); }

    void noControlOverAnother()
    {
        QFETCH(int, windowWidth);
        MainWindow window;
        QVERIFY(showAtWidth(window, windowWidth));
        Form form(window);
        QVERIFY(form.complete());

        QStringList failures;
        const QList<QWidget *> widgets = formWidgets(window);
        int pairs = 0;
        for (int i = 0; i < widgets.size(); ++i) {
            for (int j = i + 1; j < widgets.size(); ++j) {
                QWidget *a = widgets.at(i);
                QWidget *b = widgets.at(j);
                if (a->parentWidget() != b->parentWidget() || !a->isVisible() || !b->isVisible())
                    continue;
                ++pairs;
                const QRect common = a->geometry() & b->geometry();
                if (!common.isEmpty() && !sharedByTheForm(a, b, common, form))
                    failures << QStringLiteral("%1 and %2 overlap").arg(describe(a), describe(b));
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("\n   "))));
        QVERIFY(pairs >= 40); // the three hand-placed panels alone have 40
    }

    // Where the fonts fit the form, the form's geometry stays: a panel in
    // which every control (but the rows at its right edge: below) has room
    // for its texts, across and down, where the form puts it keeps all those
    // controls, and its minimum height too if those rows fit as well. A
    // 12 px font at 96 DPI fits every panel.
    void formKeptWhereTheFontFits_data()
    {
        QTest::addColumn<int>("pixelSize"); // 0: the platform's font
        QTest::newRow("platform's font") << 0;
        QTest::newRow("12 px font") << 12;
    }

    void formKeptWhereTheFontFits()
    {
        QFETCH(int, pixelSize);
        const QFont platformFont = QApplication::font();
        auto restoreFont = qScopeGuard([&] { QApplication::setFont(platformFont); });
        if (pixelSize > 0) {
            QFont font = platformFont;
            font.setPixelSize(pixelSize);
            QApplication::setFont(font);
        }
        // The form as uic builds it, unfitted, with the same font and style.
        QMainWindow bare;
        Ui_MainWindow ui;
        ui.setupUi(&bare);
        MainWindow window;
        QVERIFY(showAtDefaultSize(window));
        Form form(window);
        QVERIFY(form.complete());
        QHash<const QWidget *, QStringList> edgeCaptions;
        for (const auto &button : edgeRows(form))
            edgeCaptions.insert(button.first, button.second);

        int panelsKept = 0;
        for (QWidget *panel : handPlacedPanels(form)) {
            QList<QPair<QWidget *, QWidget *>> controls; // in the window, in the form
            bool fits = true;
            bool edgeFits = true;
            for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                QWidget *f = bare.findChild<QWidget *>(w->objectName());
                QVERIFY2(f, qPrintable(w->objectName()));
                if (edgeCaptions.contains(w)) {
                    edgeFits = edgeFits && textsFitAt(f, edgeCaptions.value(w), f->size());
                    continue;
                }
                controls.append(qMakePair(w, f));
                const QString text = TextRoom::textOf(f);
                if (!text.isEmpty() || qobject_cast<QLineEdit *>(f))
                    fits = fits && textsFitAt(f, text.isEmpty() ? QStringList() : QStringList(text), f->size());
                fits = fits && indicatorFailure(f).isEmpty() && panel->rect().contains(f->geometry());
            }
            if (!fits)
                continue;
            ++panelsKept;
            for (const auto &control : controls)
                QCOMPARE(control.first->geometry(), control.second->geometry());
            // Buttons at the right edge that grow may make the panel higher.
            if (edgeFits)
                QCOMPARE(panel->minimumHeight(), bare.findChild<QWidget *>(panel->objectName())->minimumHeight());
        }
        qInfo("%d of the 3 panels fit the form as it stands", panelsKept);
        // (At larger DPI the choices' indicators outgrow the form.)
        if (pixelSize > 0 && qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()) == 96)
            QCOMPARE(panelsKept, 3);
    }

    // The controls of the hand-placed panels keep their places whatever the
    // window's width. At the default size the go buttons (and Clear beside
    // the text panel's) lie inside their panels: where a panel is narrower
    // than the form's row, the row sits just as far left as the panel's
    // right edge requires, keeping its spacing.
    void rowsKeepTheirPlaces_data() { addWindowWidths(); }

    void rowsKeepTheirPlaces()
    {
        QFETCH(int, windowWidth);
        MainWindow window;
        QVERIFY(showAtDefaultSize(window));
        Form form(window);
        QVERIFY(form.complete());

        // Designed: Go at 480 in the file panel, ending at 555; Clear at 390
        // and Go at 470 in the text panel, 5 px apart, Go ending at 545;
        // all 75 x 23, 10 px from the panel's top.
        const int filePanel = form.btnGoFile->parentWidget()->width();
        QCOMPARE(form.btnGoFile->x() + form.btnGoFile->width(), qMin(555, filePanel));
        const int textPanel = form.btnGoText->parentWidget()->width();
        QCOMPARE(form.btnGoText->x() + form.btnGoText->width(), qMin(545, textPanel));
        QCOMPARE(form.btnGoText->x() - (form.btnClearText->x() + form.btnClearText->width()), 5);
        // The file panel's go button stays in its row wherever the row can
        // hold it: beside the choices, these closed up to the list buttons
        // as far as the style's spacing lets them. Only where it cannot
        // does the button go below the choices, at the same right edge.
        QWidget *filePanelWidget = form.btnGoFile->parentWidget();
        const int spacing = qMax(0, filePanelWidget->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing,
                                                                          nullptr, filePanelWidget));
        const int closedUpRow = form.btnClearList->geometry().right() + 1 + spacing
                                + form.checkDecode->geometry().right() + 1 - form.checkEncode->x() + spacing
                                + form.btnGoFile->width();
        if (closedUpRow > filePanel)
            QVERIFY2(form.btnGoFile->y() > form.checkDecode->geometry().bottom(), qPrintable(describe(form.btnGoFile)));
        else
            QCOMPARE(form.btnGoFile->y(), 10);
        for (QPushButton *b : {form.btnGoFile, form.btnGoText, form.btnClearText}) {
            if (b != form.btnGoFile)
                QCOMPARE(b->y(), 10);
            QVERIFY2(b->width() >= 75 && b->height() >= 23, qPrintable(describe(b)));
            QVERIFY2(b->parentWidget()->rect().contains(b->geometry()), qPrintable(describe(b)));
        }
        // A button whose captions fit the form's size keeps that size.
        for (const auto &button : edgeRows(form)) {
            if (textsFitAt(button.first, button.second, QSize(75, 23)))
                QCOMPARE(button.first->size(), QSize(75, 23));
        }

        QList<QWidget *> placed;
        QList<QRect> atDefault;
        for (QWidget *panel : handPlacedPanels(form)) {
            for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                placed << w;
                atDefault << w->geometry();
            }
        }
        QCOMPARE(placed.size(), 14);

        QVERIFY(resizeTo(window, windowWidth));
        for (int i = 0; i < placed.size(); ++i)
            QCOMPARE(placed.at(i)->geometry(), atDefault.at(i));
    }

    // A row's right-hand part moves left into a panel narrower than the form
    // assumed only as far as the left-hand part leaves room: rather than
    // cover it, it is cut off by the panel's edge. Here a panel with a
    // choice ending at 250 and a button placed at 280 to 355.
    void rightPartNeverOverTheLeft_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("wide enough") << 400;
        QTest::newRow("15 px short") << 340;
        QTest::newRow("far too narrow") << 200;
    }

    void rightPartNeverOverTheLeft()
    {
        QFETCH(int, panelWidth);
        QWidget panel;
        panel.resize(panelWidth, 60);
        QFont font = panel.font();
        font.setPixelSize(12); // short texts that fit the controls as placed
        panel.setFont(font);
        auto *choice = new QRadioButton(QStringLiteral("Ab"), &panel);
        choice->setObjectName(QStringLiteral("choice"));
        choice->setGeometry(150, 6, 100, 30);
        auto *go = new QPushButton(QStringLiteral("Go"), &panel);
        go->setObjectName(QStringLiteral("go"));
        go->setGeometry(280, 10, 75, 23);

        FormFit::fit(&panel, {{{choice}, {go}}});
        QCOMPARE(choice->geometry(), QRect(150, 6, 100, 30));
        QCOMPARE(go->size(), QSize(75, 23));
        QVERIFY2(go->x() >= 250 && go->x() <= 280, qPrintable(describe(go)));
        if (panelWidth >= 250 + 8 + 75) // room for the button beside the choice
            QCOMPARE(go->x() + go->width(), qMin(355, panelWidth));
    }

    // Where the right-hand part would come too near the left-hand part, the
    // left-hand part closes up where the form leaves it more room between
    // its controls than the spacing; where that is not enough and the panel
    // holds the left-hand part, the right-hand part goes below it, at the
    // panel's edge; only a panel too narrow for the left-hand part cuts the
    // right-hand part off. Here a panel with a list button at 0 to 24, a
    // choice 100 wide placed at `choiceX`, and a button placed at 280 to
    // 355, with a spacing of 6 px either way.
    void rowClosesUpOrBreaks_data()
    {
        QTest::addColumn<int>("choiceX");
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<int>("expectedChoiceX");
        QTest::addColumn<QRect>("expectedGo");
        // How much higher the panel's minimum grows: the room the form
        // leaves under its lowest control, the choice ending at 36, stays.
        QTest::addColumn<int>("expectedMinimumHeight");
        QTest::newRow("fits as placed") << 150 << 400 << 150 << QRect(280, 10, 75, 23) << 0;
        QTest::newRow("the button moves left to the edge") << 150 << 340 << 150 << QRect(265, 10, 75, 23) << 0;
        QTest::newRow("the choice closes up") << 150 << 300 << 119 << QRect(225, 10, 75, 23) << 0;
        QTest::newRow("closing up only as far as needed") << 40 << 220 << 39 << QRect(145, 10, 75, 23) << 0;
        QTest::newRow("too little to close up: the button goes below")
            << 40 << 200 << 40 << QRect(125, 42, 75, 23) << 65 - 36;
        QTest::newRow("narrower than the choice: the edge cuts the button")
            << 40 << 130 << 40 << QRect(146, 10, 75, 23) << 0;
    }

    void rowClosesUpOrBreaks()
    {
        QFETCH(int, choiceX);
        QFETCH(int, panelWidth);
        QFETCH(int, expectedChoiceX);
        QFETCH(QRect, expectedGo);
        QFETCH(int, expectedMinimumHeight);

        // The spacing that the fit keeps, whatever the font's DPI.
        class SixPixelSpacing : public QProxyStyle
        {
        public:
            int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
            {
                if (metric == PM_LayoutHorizontalSpacing || metric == PM_LayoutVerticalSpacing)
                    return 6;
                return QProxyStyle::pixelMetric(metric, option, widget);
            }
        } style;
        QWidget panel;
        panel.setStyle(&style);
        panel.resize(panelWidth, 80);
        QFont font = panel.font();
        font.setPixelSize(12); // short texts that fit the controls as placed
        panel.setFont(font);
        auto *add = new QToolButton(&panel);
        add->setObjectName(QStringLiteral("add"));
        add->setGeometry(0, 0, 24, 24);
        auto *choice = new QRadioButton(QStringLiteral("Ab"), &panel);
        choice->setObjectName(QStringLiteral("choice"));
        choice->setGeometry(choiceX, 6, 100, 30);
        auto *go = new QPushButton(QStringLiteral("Go"), &panel);
        go->setObjectName(QStringLiteral("go"));
        go->setGeometry(280, 10, 75, 23);

        FormFit::fit(&panel, {{{add, choice}, {go}}});
        QCOMPARE(add->geometry(), QRect(0, 0, 24, 24));
        QCOMPARE(choice->geometry(), QRect(expectedChoiceX, 6, 100, 30));
        QCOMPARE(go->geometry(), expectedGo);
        QCOMPARE(panel.minimumHeight(), expectedMinimumHeight);
    }
};

// QTEST_MAIN would set Qt::AA_Use96Dpi, under which the style measures its
// parts for 96 DPI while the fonts keep the screen's: neither what the
// program shows nor one font setting. The checks want the program's own.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestFormFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formfit.moc"
