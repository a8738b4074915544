// The main window outside of file runs: its start-up state, meta-object,
// form, compiled-in images, file list, the two file dialogs and drag and drop.

#include "formaccess.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// QWIDGETSIZE_MAX in both directions is the maximum size a Qt widget has when nothing limits it;
// formTree's rows use it wherever the form sets no maximum.
const QSize NoLimit(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

// Answers every lookup with a marked text and remembers what the window's
// own context asked for, so that translated and literal texts can be told
// apart.
class RecordingTranslator : public QTranslator
{
public:
    // Only lookups in the "MainWindow" context are recorded, in call order and with repeats kept,
    // so formTextsTranslatedByForm can compare the exact sequence. Every context still gets the
    // "T:" answer, so any text on screen with that prefix went through translation.
    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation, int n) const override
    {
        if (qstrcmp(context, "MainWindow") == 0) {
            asked << QString::fromUtf8(sourceText);
            // A disambiguation or a plural count (any n other than -1) lands the text in oddCalls
            // as well. The test expects that list to stay empty, so every form text must be looked
            // up in the plain form.
            if (disambiguation || n != -1)
                oddCalls << QString::fromUtf8(sourceText);
        }
        return QStringLiteral("T:") + QString::fromUtf8(sourceText);
    }
    // No file is ever loaded into this translator. Answering false keeps it reporting itself as
    // not empty, in line with its answer to every lookup.
    bool isEmpty() const override { return false; }

    // Both lists are mutable because translate is const. asked holds the source texts in call
    // order, so "Encode" and "PushButton" each appear once per widget that asks.
    mutable QStringList asked;
    mutable QStringList oddCalls;
};

// Runs `act` on the file dialog as soon as it is the active modal widget,
// i.e. from inside the dialog's own event loop.
class DialogDriver : public QObject
{
public:
    // File dialogs block in their own event loop until they close. A 10 ms timer owned by the
    // driver keeps firing inside that loop until a visible QFileDialog is the active modal widget.
    // If none ever appears, act never runs and seen stays false, which each dialog test checks
    // after its click.
    explicit DialogDriver(std::function<void(QFileDialog *)> act) : act(std::move(act))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            // activeModalWidget can be some other modal widget, or none yet, while the dialog is
            // being built; such ticks simply wait for the next one.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before act runs. act may spin the event loop (addFilesDialog waits with
            // qWaitFor), and a still-running timer would then enter act again for the same dialog.
            timer.stop();
            seen = true;
            // Written as this->act: inside the constructor, a plain act would name the moved-from
            // parameter, not the member.
            this->act(dialog);
        });
        timer.start(10);
    }
    // Set just before act runs; the tests check it after the click returns, to show the dialog was
    // really reached.
    bool seen = false;

private:
    std::function<void(QFileDialog *)> act;
    QTimer timer;
};

// The PNG header fields of a compiled-in image.
struct PngInfo
{
    // A file that cannot be opened, or is not a PNG, leaves these defaults. A width of 0 and a
    // colour type and interlace of -1 match no row in compiledInImages, so such a file fails
    // there.
    int width = 0, height = 0, bitDepth = 0, colourType = -1, interlace = -1;
    bool hasTransparency = false;
};

// Reads the whole file and takes the IHDR fields at fixed offsets. After the 8-byte signature come
// the chunk's 4-byte length and 4-byte type, so the width starts at byte 16 and the height at 20,
// followed by bit depth (24), colour type (25) and interlace method (28). The 33-byte minimum is
// the signature plus the whole IHDR chunk: 8 + 4 + 4 + 13 + 4.
PngInfo readPng(const QString &path)
{
    PngInfo info;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return info;
    const QByteArray data = f.readAll();
    if (!data.startsWith("\x89PNG\r\n\x1a\n") || data.size() < 33)
        return info;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    // PNG stores its integers big-endian, hence qFromBigEndian rather than a plain read.
    info.width = int(qFromBigEndian<quint32>(p + 16));
    info.height = int(qFromBigEndian<quint32>(p + 20));
    info.bitDepth = p[24];
    info.colourType = p[25];
    info.interlace = p[28];
    // Walk the chunks up to the image data: transparency comes before it.
    for (int pos = 8; pos + 8 <= data.size();) {
        const int len = int(qFromBigEndian<quint32>(p + pos));
        const QByteArray kind = data.mid(pos + 4, 4);
        if (kind == "tRNS")
            info.hasTransparency = true;
        // The walk stops at the first IDAT, because a tRNS chunk can only come before the image
        // data; the pixel data itself is never scanned.
        if (kind == "IDAT")
            break;
        pos += 12 + len;
    }
    return info;
}

// Lets a formTexts row name the window itself ("MainWindow"). findChild only searches below the
// object it is called on, so it would never return the root.
QObject *namedChild(QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    return root->findChild<QObject *>(name);
}

} // namespace

// Each test builds its own MainWindow; those that reach widgets through Form first check
// form.complete(), so a missing widget fails there rather than as a null dereference later.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startUpState();
    void metaObject_data();
    void metaObject();
    void metaObjectHasNothingElse();
    void formTree_data();
    void formTree();
    void formCreationOrder();
    void formLayouts_data();
    void formLayouts();
    void formWidgetSettings();
    void formTexts_data();
    void formTexts();
    void formTextsTranslatedByForm();
    void buttonIcons_data();
    void buttonIcons();
    void compiledInImages_data();
    void compiledInImages();
    void noOtherImages();
    void applicationIcon();
    void choicePairsAreIndependent();
    void slotsThroughMetaObject();

    void deleteSelection_data();
    void deleteSelection();
    void clearList();
    void addFilesDialog_data();
    void addFilesDialog();
    void pickDirectoryDialog_data();
    void pickDirectoryDialog();
    void dropUrls_data();
    void dropUrls();
};

// Set before any dialog exists. The static QFileDialog helpers then open Qt's widget dialog, which
// activeModalWidget can return and whose child widgets (listView, fileNameEdit) the drivers look
// up by name.
void TestMainWindow::initTestCase()
{
    // The dialog tests drive Qt's own file dialog, never a platform one.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// The window is built but never shown, so its size is still the form's 568 x 599. tst_formfit
// checks the shown size, which fonts may make taller.
void TestMainWindow::startUpState()
{
    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());

    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrix"));
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(568, 599));
    QVERIFY(window.acceptDrops());
    QVERIFY(!window.testAttribute(Qt::WA_SetWindowIcon)); // no icon set in code

    QVERIFY(form.checkEncode->isChecked());
    QVERIFY(!form.checkDecode->isChecked());
    QVERIFY(form.checkEncodeText->isChecked());
    QVERIFY(!form.checkDecodeText->isChecked());
    // Both go captions start as "Encode", in step with the Encode choices checked just above.
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Encode"));
    QCOMPARE(form.btnGoText->text(), QStringLiteral("Encode"));

    QCOMPARE(form.listFiles->count(), 0);
    QCOMPARE(form.textOutputDirectory->text(), QString());
    QCOMPARE(form.textInput->toPlainText(), QString());
    QCOMPARE(form.textOutput->toPlainText(), QString());
    QCOMPARE(form.statusBar->currentMessage(), QString());

    // Whatever is disabled during a file run has to start out enabled, and so does the file go
    // button.
    for (QWidget *w : form.lockedDuringRun())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(form.btnGoFile->isEnabled());
}

// Each row's tag is the method's index counted from MainWindow's own method offset. Row "5"
// therefore checks the sixth method MainWindow declares, and the rows follow moc's declaration
// order, so reordering the header changes which row fails.
void TestMainWindow::metaObject_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArrayList>("parameterNames");

    const QByteArrayList none;
    const QByteArrayList checked{"checked"};
    // moc records qint64 under its underlying type's name.
    QTest::newRow("0") << QByteArray("UpdateProgress(qlonglong,qlonglong)") << QByteArrayList{"Position", "Size"};
    QTest::newRow("1") << QByteArray("FileComplete(int,int)") << QByteArrayList{"index", "count"};
    QTest::newRow("2") << QByteArray("OperationComplete()") << none;
    QTest::newRow("3") << QByteArray("CheckUpdates()") << none;
    QTest::newRow("4") << QByteArray("on_btnGoFile_clicked()") << none;
    QTest::newRow("5") << QByteArray("on_checkEncode_toggled(bool)") << checked;
    QTest::newRow("6") << QByteArray("on_checkDecode_toggled(bool)") << checked;
    QTest::newRow("7") << QByteArray("on_btnAddFile_clicked()") << none;
    QTest::newRow("8") << QByteArray("on_btnDeleteFile_clicked()") << none;
    QTest::newRow("9") << QByteArray("on_btnClearList_clicked()") << none;
    QTest::newRow("10") << QByteArray("on_btnPickDir_clicked()") << none;
    QTest::newRow("11") << QByteArray("on_checkEncodeText_toggled(bool)") << checked;
    QTest::newRow("12") << QByteArray("on_checkDecodeText_toggled(bool)") << checked;
    QTest::newRow("13") << QByteArray("on_btnGoText_clicked()") << none;
    QTest::newRow("14") << QByteArray("on_btnClearText_clicked()") << none;
    QTest::newRow("15") << QByteArray("on_btnAbout_clicked()") << none;
    QTest::newRow("16") << QByteArray("dragEnterEvent(QDragEnterEvent*)") << QByteArrayList{"e"};
    QTest::newRow("17") << QByteArray("dropEvent(QDropEvent*)") << QByteArrayList{"e"};
}

void TestMainWindow::metaObject()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArrayList, parameterNames);

    const QMetaObject &mo = MainWindow::staticMetaObject;
    // The tag is parsed as a number and added to methodOffset, which skips the methods inherited
    // from QMainWindow and its bases.
    const int index = mo.methodOffset() + QString::fromLatin1(QTest::currentDataTag()).toInt();
    QVERIFY(index < mo.methodCount());
    const QMetaMethod m = mo.method(index);
    QCOMPARE(m.methodSignature(), signature);
    QCOMPARE(m.methodType(), QMetaMethod::Slot);
    // Every one of the 18 methods must be a private slot, including UpdateProgress, FileComplete
    // and the two event handlers.
    QCOMPARE(m.access(), QMetaMethod::Private);
    QCOMPARE(m.returnType(), int(QMetaType::Void));
    // parameterNames holds the names written in the declaration, so renaming a parameter in the
    // header fails its row even when the types stay the same.
    QCOMPARE(m.parameterNames(), parameterNames);
}

void TestMainWindow::metaObjectHasNothingElse()
{
    const QMetaObject &mo = MainWindow::staticMetaObject;
    QCOMPARE(mo.className(), "MainWindow");
    QCOMPARE(mo.superClass(), &QMainWindow::staticMetaObject);
    // Together with metaObject's 18 rows, this means MainWindow declares no method beyond those.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 18);
    // A count equal to its offset means MainWindow adds no property, enumerator or class info of
    // its own.
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset());
    QCOMPARE(mo.classInfoCount(), mo.classInfoOffset());
    QCOMPARE(mo.constructorCount(), 0);
}

// One row per named object of the form, tagged by objectName. geometry is given only for the
// controls placed by hand inside the three holder widgets; minimum and maximum are what the form
// sets.
void TestMainWindow::formTree_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry"); // null: placed by a layout, or not a widget
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");

    // A default-constructed QRect is null, which formTree reads as "placed by a layout, or not a
    // widget".
    const QRect laidOut;
    const QSize zero(0, 0);
    auto row = [](const char *name, const char *cls, const char *parent, QRect geometry,
                  QSize minimum, QSize maximum) {
        QTest::newRow(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                            << geometry << minimum << maximum;
    };
    row("centralWidget", "QWidget", "MainWindow", laidOut, zero, NoLimit);
    row("verticalLayout", "QVBoxLayout", "centralWidget", laidOut, zero, NoLimit);
    row("groupBox", "QGroupBox", "centralWidget", laidOut, QSize(0, 275), QSize(QWIDGETSIZE_MAX, 270));
    row("verticalLayout_2", "QVBoxLayout", "groupBox", laidOut, zero, NoLimit);
    row("listFiles", "QListWidget", "groupBox", laidOut, zero, NoLimit);
    row("widget", "QWidget", "groupBox", laidOut, QSize(0, 65), NoLimit);
    row("btnAddFile", "QToolButton", "widget", QRect(0, 0, 24, 25), zero, NoLimit);
    row("btnGoFile", "QPushButton", "widget", QRect(480, 10, 75, 23), zero, NoLimit);
    row("btnDeleteFile", "QToolButton", "widget", QRect(30, 0, 24, 24), zero, NoLimit);
    row("btnClearList", "QToolButton", "widget", QRect(60, 0, 24, 24), zero, NoLimit);
    row("checkEncode", "QRadioButton", "widget", QRect(180, 10, 82, 17), zero, NoLimit);
    row("checkDecode", "QRadioButton", "widget", QRect(270, 10, 82, 17), zero, NoLimit);
    row("textOutputDirectory", "QLineEdit", "widget", QRect(0, 45, 291, 20), zero, NoLimit);
    row("btnPickDir", "QToolButton", "widget", QRect(290, 45, 25, 20), zero, NoLimit);
    row("label", "QLabel", "widget", QRect(0, 30, 101, 16), zero, NoLimit);
    row("groupBox_2", "QGroupBox", "centralWidget", laidOut, zero, NoLimit);
    row("verticalLayout_3", "QVBoxLayout", "groupBox_2", laidOut, zero, NoLimit);
    row("widget_2", "QWidget", "groupBox_2", laidOut, QSize(0, 20), NoLimit);
    row("checkEncodeText", "QRadioButton", "widget_2", QRect(20, 0, 82, 17), zero, NoLimit);
    row("checkDecodeText", "QRadioButton", "widget_2", QRect(110, 0, 82, 17), zero, NoLimit);
    row("textInput", "QPlainTextEdit", "groupBox_2", laidOut, zero, NoLimit);
    row("textOutput", "QPlainTextEdit", "groupBox_2", laidOut, zero, NoLimit);
    row("widget_3", "QWidget", "groupBox_2", laidOut, QSize(0, 35), NoLimit);
    row("btnGoText", "QPushButton", "widget_3", QRect(470, 10, 75, 23), zero, NoLimit);
    row("btnClearText", "QPushButton", "widget_3", QRect(390, 10, 75, 23), zero, NoLimit);
    row("btnAbout", "QToolButton", "widget_3", QRect(0, 10, 25, 23), zero, NoLimit);
    row("statusBar", "QStatusBar", "MainWindow", laidOut, zero, NoLimit);
}

// Each row is checked twice: against a bare uic form for the exact designed values, and against
// MainWindow, which may have fitted rows and holder heights to the fonts.
void TestMainWindow::formTree()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);

    MainWindow window;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // findChildren searches recursively, so exactly one match means the name is unique anywhere in
    // the window.
    const QList<QObject *> matches = window.findChildren<QObject *>(name);
    QCOMPARE(matches.size(), 1); // names are unique in the window
    QObject *object = matches.first();
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QVERIFY(object->parent());
    QCOMPARE(object->parent()->objectName(), parentName);

    // A layout is checked only for being installed on its parent widget; the size checks below
    // apply to widgets alone.
    if (auto *layout = qobject_cast<QLayout *>(object)) {
        QCOMPARE(layout->parentWidget()->layout(), layout); // the layout manages its parent
        return;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    QVERIFY(widget);
    // The form itself places the controls of its panels exactly so.
    QMainWindow bare;
    Ui_MainWindow ui;
    // setupUi on a bare QMainWindow gives the geometry exactly as the form sets it, before
    // anything MainWindow's constructor does afterwards.
    ui.setupUi(&bare);
    auto *formWidget = bare.findChild<QWidget *>(name);
    QVERIFY(formWidget);
    // Only hand-placed controls have a geometry row; laid-out widgets get their geometry from
    // their layout.
    if (!geometry.isNull()) {
        QCOMPARE(formWidget->geometry(), geometry);
        // The window fits those rows to this platform's fonts (tst_formfit
        // checks how): a control may have more room, never less.
        QVERIFY2(widget->width() >= geometry.width() && widget->height() >= geometry.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(widget->width()).arg(widget->height())));
        // The parent holder has no layout, which confirms the control is placed by hand.
        QCOMPARE(widget->parentWidget()->layout(), nullptr); // fixed, not laid out
    }
    QCOMPARE(formWidget->minimumSize(), minimum);
    QCOMPARE(formWidget->maximumSize(), maximum);
    // In the window, a panel whose rows the fonts make higher is that much
    // higher.
    QCOMPARE(widget->maximumSize(), maximum);
    QCOMPARE(widget->minimumWidth(), minimum.width());
    // Only the three holders may grow in height. For example, widget's form minimum is 65 high,
    // and the window may make it taller when larger fonts need more room.
    if (!QStringList({"widget", "widget_2", "widget_3"}).contains(name))
        QCOMPARE(widget->minimumHeight(), minimum.height());
    else
        QVERIFY(widget->minimumHeight() >= minimum.height());
}

void TestMainWindow::formCreationOrder()
{
    // The form sets no tab order, so Tab moves through the widgets in the
    // order they were made. Qt keeps children in that order, so a walk of
    // the window's children, depth first, lists it.
    MainWindow window;
    const QStringList expected = {
        "centralWidget", "verticalLayout", "groupBox", "verticalLayout_2", "listFiles",
        "widget", "btnAddFile", "btnGoFile", "btnDeleteFile", "btnClearList", "checkEncode",
        "checkDecode", "textOutputDirectory", "btnPickDir", "label", "groupBox_2",
        "verticalLayout_3", "widget_2", "checkEncodeText", "checkDecodeText", "textInput",
        "textOutput", "widget_3", "btnGoText", "btnClearText", "btnAbout", "statusBar"};
    QStringList seen;
    // A std::function is needed because a lambda cannot name itself to recurse.
    std::function<void(QObject *)> walk = [&](QObject *o) {
        for (QObject *child : o->children()) {
            // Objects not in the list, such as Qt's unnamed internals, are skipped but still
            // walked, so named objects beneath them are still found in order.
            if (expected.contains(child->objectName()))
                seen << child->objectName();
            walk(child);
        }
    };
    walk(&window);
    QCOMPARE(seen, expected);
}

// The row tag is the layout's objectName; the margin column is compared against all four sides at
// once.
void TestMainWindow::formLayouts_data()
{
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("margin"); // the same on all four sides
    QTest::addColumn<QStringList>("items");

    QTest::newRow("verticalLayout") << 6 << 0
                                    << QStringList{"groupBox", "groupBox_2"};
    QTest::newRow("verticalLayout_2") << 1 << 1
                                      << QStringList{"listFiles", "widget"};
    QTest::newRow("verticalLayout_3") << 6 << 11
                                      << QStringList{"widget_2", "textInput", "textOutput", "widget_3"};
}

void TestMainWindow::formLayouts()
{
    QFETCH(int, spacing);
    QFETCH(int, margin);
    QFETCH(QStringList, items);

    MainWindow window;
    auto *layout = window.findChild<QVBoxLayout *>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // itemAt returns spacers and nested layouts as items without a widget, so either one fails
        // here.
        QVERIFY(item->widget()); // no spacers, no nested layouts
        QCOMPARE(layout->stretch(i), 0);
        QCOMPARE(item->alignment(), Qt::Alignment());
        names << item->widget()->objectName();
    }
    QCOMPARE(names, items);
}

void TestMainWindow::formWidgetSettings()
{
    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());

    QCOMPARE(form.listFiles->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.listFiles->selectionMode(), QAbstractItemView::MultiSelection);
    QVERIFY(form.textOutput->isReadOnly());
    QVERIFY(!form.textInput->isReadOnly());
    QCOMPARE(form.btnAddFile->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));
    QCOMPARE(window.statusBar(), form.statusBar);

    // No menu bar, tool bar or dock widget; no layout in the three holders.
    QCOMPARE(window.findChildren<QMenuBar *>().size(), 0);
    QCOMPARE(window.findChildren<QToolBar *>().size(), 0);
    QCOMPARE(window.findChildren<QDockWidget *>().size(), 0);
    // The three holders have no layout; their controls keep the geometry set in the form.
    for (const char *holder : {"widget", "widget_2", "widget_3"})
        QCOMPARE(window.findChild<QWidget *>(QLatin1String(holder))->layout(), nullptr);
}

// Tags equal object names except for the placeholder and window title rows. Those read properties
// other than a widget's caption, or the window itself through namedChild.
void TestMainWindow::formTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");

    auto row = [](const char *tag, const char *name, const char *prop, const char *text) {
        QTest::newRow(tag) << QString::fromLatin1(name) << QByteArray(prop) << QString::fromUtf8(text);
    };
    row("groupBox", "groupBox", "title", "Files");
    row("btnAddFile", "btnAddFile", "text", "");
    row("btnDeleteFile", "btnDeleteFile", "text", "");
    row("btnClearList", "btnClearList", "text", "");
    row("checkEncode", "checkEncode", "text", "Encode");
    row("checkDecode", "checkDecode", "text", "Decode");
    row("btnPickDir", "btnPickDir", "text", "...");
    row("label", "label", "text", "Output directory");
    row("groupBox_2", "groupBox_2", "title", "Text");
    row("checkEncodeText", "checkEncodeText", "text", "Encode");
    row("checkDecodeText", "checkDecodeText", "text", "Decode");
    row("textInput placeholder", "textInput", "placeholderText", "Enter text..");
    row("btnClearText", "btnClearText", "text", "Clear");
    row("btnAbout", "btnAbout", "text", "");
    row("textOutputDirectory", "textOutputDirectory", "text", "");
    // Set over the form's "PushButton" by the window.
    row("btnGoFile", "btnGoFile", "text", "Encode");
    row("btnGoText", "btnGoText", "text", "Encode");
    row("window title", "MainWindow", "windowTitle", "Kestrix");
}

// The property is read through the meta-object, so it must be a declared Qt property. An unknown
// name gives an invalid QVariant and fails the isValid check.
void TestMainWindow::formTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);

    MainWindow window;
    QObject *object = namedChild(&window, objectName);
    QVERIFY(object);
    const QVariant value = object->property(property.constData());
    QVERIFY(value.isValid());
    QCOMPARE(value.toString(), text);
}

// The translator is installed only while the window is constructed, so asked holds exactly the
// lookups made during construction, in setupUi's order. "PushButton" is looked up for each go
// button, yet the window then sets "Encode" as a literal, which is why btnGoFile reads "Encode"
// while checkEncode reads "T:Encode".
void TestMainWindow::formTextsTranslatedByForm()
{
    // Only the form's own texts go through translation, in the form's order;
    // the window's own texts are plain literals.
    RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    auto window = std::make_unique<MainWindow>();
    // Removed before the checks, so nothing that runs later can add to the recorded lists.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(translator.asked,
             (QStringList{"MainWindow", "Files", "PushButton", "Encode", "Decode", "...",
                          "Output directory", "Text", "Encode", "Decode", "Enter text..",
                          "PushButton", "Clear"}));
    QCOMPARE(translator.oddCalls, QStringList());
    Form form(*window);
    QVERIFY(form.complete());
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrix"));
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Encode"));
    QCOMPARE(form.checkEncode->text(), QStringLiteral("T:Encode"));
    QCOMPARE(form.btnAddFile->text(), QString());
}

// btnAbout shows a 24 px image at 19 px; btnPickDir has an invalid (default) QSize, meaning it
// must have no icon at all.
void TestMainWindow::buttonIcons_data()
{
    QTest::addColumn<QSize>("iconSize");
    QTest::addColumn<QSize>("imageSize"); // null: no icon

    QTest::newRow("btnAddFile") << QSize(18, 18) << QSize(18, 18);
    QTest::newRow("btnDeleteFile") << QSize(18, 18) << QSize(18, 18);
    QTest::newRow("btnClearList") << QSize(18, 18) << QSize(18, 18);
    QTest::newRow("btnAbout") << QSize(19, 19) << QSize(24, 24);
    QTest::newRow("btnPickDir") << QSize() << QSize();
}

void TestMainWindow::buttonIcons()
{
    QFETCH(QSize, iconSize);
    QFETCH(QSize, imageSize);

    MainWindow window;
    auto *button = window.findChild<QToolButton *>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(button);
    // An invalid imageSize marks a button that must be text-only: a null icon, with no size
    // checks.
    if (!imageSize.isValid()) {
        QVERIFY(button->icon().isNull());
        return;
    }
    QCOMPARE(button->iconSize(), iconSize);
    QVERIFY(!button->icon().isNull());
    // The picture really came from the resource file, at its own size.
    QCOMPARE(button->icon().availableSizes(), QList<QSize>{imageSize});
    QVERIFY(!button->icon().pixmap(iconSize).isNull());
}

void TestMainWindow::compiledInImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<int>("colourType"); // 3: palette, 6: RGBA
    QTest::addColumn<bool>("transparency");

    QTest::newRow("add") << ":/images/add.png" << 18 << 8 << 3 << true;
    QTest::newRow("remove") << ":/images/remove.png" << 18 << 8 << 3 << true;
    QTest::newRow("clear") << ":/images/clear.png" << 18 << 4 << 3 << true;
    QTest::newRow("info_icon") << ":/images/info_icon.png" << 24 << 8 << 6 << false;
    QTest::newRow("twitter") << ":/images/logo_twitter_25px.png" << 25 << 8 << 3 << false;
    QTest::newRow("sourceforge") << ":/images/sourceforge_logo_small.png" << 25 << 8 << 6 << false;
}

void TestMainWindow::compiledInImages()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFETCH(int, bitDepth);
    QFETCH(int, colourType);
    QFETCH(bool, transparency);

    // QFile reads ":/" paths from the compiled-in resources, so readPng checks the bytes exactly
    // as built into the program.
    const PngInfo png = readPng(path);
    QCOMPARE(png.width, size);
    QCOMPARE(png.height, size);
    QCOMPARE(png.bitDepth, bitDepth);
    QCOMPARE(png.colourType, colourType);
    // Interlace method 0 means the image is not interlaced.
    QCOMPARE(png.interlace, 0);
    QCOMPARE(png.hasTransparency, transparency);

    const QImage image(path);
    QCOMPARE(image.size(), QSize(size, size));
    // RGBA pictures use their alpha; opaque ones have none at all.
    QCOMPARE(image.hasAlphaChannel(), transparency || colourType == 6);
}

void TestMainWindow::noOtherImages()
{
    // Sorted by name and compared exactly, so any image added under :/images needs both this list
    // and a compiledInImages row.
    const QStringList names = QDir(QStringLiteral(":/images"))
                                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(names, (QStringList{"add.png", "clear.png", "info_icon.png", "logo_twitter_25px.png",
                                 "remove.png", "sourceforge_logo_small.png"}));
}

// The ICO header is 6 bytes (reserved, type, count), followed by one 16-byte directory entry per
// image. In each entry, byte 0 is the width, byte 1 the height, offset 6 the bit count, 8 the data
// size and 12 the data offset.
void TestMainWindow::applicationIcon()
{
    // The Windows icon: four square 32-bit bitmaps, every pixel opaque.
    QFile f(QStringLiteral(KESTRIX_SOURCE_DIR "/resources/kestrix.ico"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray ico = f.readAll();
    const auto *p = reinterpret_cast<const uchar *>(ico.constData());
    QVERIFY(ico.size() > 6);
    QCOMPARE(qFromLittleEndian<quint16>(p + 2), quint16(1)); // an icon, not a cursor
    QCOMPARE(qFromLittleEndian<quint16>(p + 4), quint16(4));

    QList<int> sizes;
    for (int i = 0; i < 4; ++i) {
        const uchar *entry = p + 6 + 16 * i;
        const int size = entry[0];
        QCOMPARE(int(entry[1]), size);
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(32));
        const quint32 bytes = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        // The image data must lie inside the file before the bitmap header and pixels are read
        // from it.
        QVERIFY(offset + bytes <= quint32(ico.size()));

        const uchar *bmp = p + offset;
        // The stored bitmap header must be the 40-byte kind. Its height is twice the size because
        // an ICO bitmap counts the colour rows and the mask rows together.
        QCOMPARE(qFromLittleEndian<quint32>(bmp), quint32(40));
        QCOMPARE(qFromLittleEndian<qint32>(bmp + 4), qint32(size));
        QCOMPARE(qFromLittleEndian<qint32>(bmp + 8), qint32(2 * size));
        QCOMPARE(qFromLittleEndian<quint16>(bmp + 14), quint16(32));
        const uchar *pixels = bmp + 40;
        // Each 32-bit pixel keeps its alpha in the fourth byte, and every alpha must be 255.
        for (int px = 0; px < size * size; ++px)
            QCOMPARE(int(pixels[4 * px + 3]), 255);
        // Mask rows hold 1 bit per pixel, padded to whole 32-bit words. For size 16: (16 + 31) /
        // 32 = 1 word, so 4 bytes per row and 64 bytes in all; size 48 takes 8 bytes per row.
        const int maskStride = ((size + 31) / 32) * 4;
        const QByteArray mask(reinterpret_cast<const char *>(pixels + 4 * size * size),
                              maskStride * size);
        QCOMPARE(mask, QByteArray(maskStride * size, '\0'));
        // The data size must be exactly header, pixels and mask, with nothing after them. For size
        // 16: 40 + 1024 + 64 = 1128 bytes.
        QCOMPARE(quint32(40 + 4 * size * size + maskStride * size), bytes);
        sizes << size;
    }
    // The sizes must also appear in this order in the directory.
    QCOMPARE(sizes, (QList<int>{16, 32, 48, 64}));
}

// The file pair and the text pair are separate exclusive groups: checking one choice unchecks only
// its partner, and only the file pair drives btnGoFile's caption.
void TestMainWindow::choicePairsAreIndependent()
{
    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());

    form.checkDecode->click();
    QVERIFY(form.checkDecode->isChecked());
    QVERIFY(!form.checkEncode->isChecked());
    QVERIFY(form.checkEncodeText->isChecked());
    QVERIFY(!form.checkDecodeText->isChecked());
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Decode"));

    form.checkDecodeText->click();
    QVERIFY(form.checkDecodeText->isChecked());
    QVERIFY(!form.checkEncodeText->isChecked());
    QVERIFY(form.checkDecode->isChecked());
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Decode"));

    form.checkEncode->click();
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Encode"));
    QVERIFY(form.checkDecodeText->isChecked());

    // The slots act on the choice being checked and ignore the one being
    // unchecked; otherwise the caption would follow whichever of the two
    // toggled signals came last.
    QVERIFY(QMetaObject::invokeMethod(&window, "on_checkDecode_toggled", Q_ARG(bool, false)));
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Encode"));
    QVERIFY(QMetaObject::invokeMethod(&window, "on_checkEncode_toggled", Q_ARG(bool, false)));
    QCOMPARE(form.btnGoFile->text(), QStringLiteral("Encode"));
}

void TestMainWindow::slotsThroughMetaObject()
{
    // The two event handlers are slots too, and run the same overrides.
    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/a.txt"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so an accepted event afterwards can only come from the handler.
    enter.ignore();
    QVERIFY(QMetaObject::invokeMethod(&window, "dragEnterEvent", Q_ARG(QDragEnterEvent *, &enter)));
    QVERIFY(enter.isAccepted());

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(QMetaObject::invokeMethod(&window, "dropEvent", Q_ARG(QDropEvent *, &drop)));
    // The drop reaches the list through the same code as a real drop, adding the URL's local path
    // as one row.
    QCOMPARE(form.rows(), QStringList{"/nowhere/a.txt"});
}

// Rows are given by index. MultiSelection lets several be selected at once with setSelected.
void TestMainWindow::deleteSelection_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("nothing selected") << QList<int>{} << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("second and fourth") << QList<int>{1, 3} << QStringList{"a", "c", "e"};
    QTest::newRow("first and last") << QList<int>{0, 4} << QStringList{"b", "c", "d"};
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << QStringList{};
}

void TestMainWindow::deleteSelection()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, remaining);

    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());
    form.listFiles->addItems({"a", "b", "c", "d", "e"});
    for (int row : selected)
        form.listFiles->item(row)->setSelected(true);

    // All selected rows go in one click, wherever they are: "first and last" and "all" show that
    // earlier removals do not shift later ones out of place.
    QTest::mouseClick(form.btnDeleteFile, Qt::LeftButton);
    QCOMPARE(form.rows(), remaining);
}

void TestMainWindow::clearList()
{
    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());

    QTest::mouseClick(form.btnClearList, Qt::LeftButton); // empty: nothing happens
    QCOMPARE(form.listFiles->count(), 0);

    // Duplicate and empty rows, plus a selection, must all go too, while the output directory's
    // text stays untouched.
    form.listFiles->addItems({"a", "a", ""});
    form.listFiles->item(1)->setSelected(true);
    form.textOutputDirectory->setText(QStringLiteral("/out"));
    QTest::mouseClick(form.btnClearList, Qt::LeftButton);
    QCOMPARE(form.listFiles->count(), 0);
    QCOMPARE(form.textOutputDirectory->text(), QStringLiteral("/out"));
}

void TestMainWindow::addFilesDialog_data()
{
    QTest::addColumn<QStringList>("typed"); // empty: cancel the dialog

    QTest::newRow("cancel") << QStringList{};
    // Typed in the folder's own (name) order: Qt's dialog returns either the
    // typed order or its view's order, depending on how far it has loaded.
    QTest::newRow("three files") << QStringList{"a.txt", "b b.txt", "c.txt"};
    QTest::newRow("one file") << QStringList{"a.txt"};
}

// The driver is set up before the click. The click opens the dialog's modal loop, the driver acts
// inside it, and mouseClick returns only after the dialog has closed.
void TestMainWindow::addFilesDialog()
{
    QFETCH(QStringList, typed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Names without a dot too: the dialog offers every file.
    const QStringList files = {"Makefile", "a.txt", "b b.txt", "c.txt", "data"};
    for (const QString &name : files) {
        // Empty files are enough; each QFile closes at the end of its loop pass.
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());
    form.listFiles->addItem(QStringLiteral("already listed"));
    window.show();

    QString caption;
    QStringList filters;
    // Both start with values that differ from the expected ones, so the checks show the dialog
    // really set ExistingFiles and no options.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::Options options = QFileDialog::ReadOnly;
    QStringList offered;
    QStringList chosen;
    DialogDriver driver([&](QFileDialog *dialog) {
        caption = dialog->windowTitle();
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        options = dialog->options();
        // Points the already open dialog at the temporary folder before anything is listed or
        // typed.
        dialog->setDirectory(dir.path());
        // The folder's files that the dialog lists and lets the user pick;
        // it reads the folder in the background.
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        auto listed = [&] {
            offered.clear();
            const QAbstractItemModel *model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = model->index(row, 0, view->rootIndex());
                // Only enabled entries count, as the view can show entries that the dialog does
                // not let the user pick.
                if (model->flags(index) & Qt::ItemIsEnabled)
                    offered << index.data().toString();
            }
            // Sorted, so the comparison does not depend on the view's order; files is already in
            // name order.
            offered.sort();
            return offered == files;
        };
        if (view)
            (void)QTest::qWaitFor(listed, 5000); // what it lists is checked below
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        QStringList quoted;
        for (const QString &name : typed)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // One name is typed bare, several are each quoted and separated by spaces. The quotes keep
        // "b b.txt", which contains a space, as a single name.
        edit->setText(typed.size() == 1 ? typed.first() : quoted.join(QLatin1Char(' ')));
        // Connected before accept, so chosen holds exactly the paths the dialog hands back.
        QObject::connect(dialog, &QFileDialog::filesSelected,
                         [&](const QStringList &files) { chosen = files; });
        // invokeMethod reaches accept through the meta-object even though it is protected, because
        // it is a slot.
        QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog
    });
    QTest::mouseClick(form.btnAddFile, Qt::LeftButton);
    QVERIFY(driver.seen);

    QCOMPARE(caption, QStringLiteral("Select files"));
#ifdef Q_OS_WIN
    QCOMPARE(filters, QStringList{"*.*"}); // every file there
#else
    QCOMPARE(filters, QStringList{"*"});
#endif
    QCOMPARE(offered, files);
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    QCOMPARE(options, QFileDialog::Options());
    QStringList paths;
    for (const QString &name : typed)
        paths << dir.filePath(name);
    QCOMPARE(chosen, paths);
    // The rows follow the existing one, in the order the dialog gave them.
    QCOMPARE(form.rows(), QStringList{"already listed"} + paths);
}

void TestMainWindow::pickDirectoryDialog_data()
{
    QTest::addColumn<bool>("accept");

    QTest::newRow("cancel keeps the typed text") << false;
    QTest::newRow("choice replaces the text") << true;
}

// The typed text has spaces around it, so the cancel row shows the text is kept as typed, not
// trimmed.
void TestMainWindow::pickDirectoryDialog()
{
    QFETCH(bool, accept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
    const QString target = dir.filePath(QStringLiteral("target"));

    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());
    const QString typed = QStringLiteral("  typed/dir ");
    form.textOutputDirectory->setText(typed);
    window.show();

    QString caption;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::Options options;
    QString chosen;
    DialogDriver driver([&](QFileDialog *dialog) {
        caption = dialog->windowTitle();
        mode = dialog->fileMode();
        options = dialog->options();
        if (!accept) {
            dialog->reject();
            return;
        }
        // The dialog is accepted with target as its current folder; fileSelected then reports that
        // folder.
        dialog->setDirectory(target);
        QObject::connect(dialog, &QFileDialog::fileSelected,
                         [&](const QString &file) { chosen = file; });
        QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog
    });
    QTest::mouseClick(form.btnPickDir, Qt::LeftButton);
    QVERIFY(driver.seen);

    QCOMPARE(caption, QStringLiteral("Select directory"));
    QCOMPARE(options, QFileDialog::Options(QFileDialog::ShowDirsOnly));
    // What getExistingDirectory makes of ShowDirsOnly.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QCOMPARE(mode, QFileDialog::DirectoryOnly);
    QT_WARNING_POP
    if (accept) {
        // Compared as canonical paths, since the dialog may return the same folder spelled another
        // way, e.g. through a symbolic link in the temporary path.
        QCOMPARE(QDir(chosen).canonicalPath(), QDir(target).canonicalPath());
        QCOMPARE(form.textOutputDirectory->text(), chosen); // whole text, no separator added
    } else {
        QCOMPARE(form.textOutputDirectory->text(), typed);
    }
}

// A non-local URL turns into an empty row, because QUrl::toLocalFile gives an empty string for it.
// Rows follow the drag's order, duplicates included.
void TestMainWindow::dropUrls_data()
{
    QTest::addColumn<QList<QUrl>>("urls"); // empty: the drag carries plain text only
    QTest::addColumn<QStringList>("appended");

    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/data/a.txt"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/data/sub dir/b"));
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/data/folder"));
    const QUrl web(QStringLiteral("http://example.invalid/page.html"));

    QTest::newRow("several files") << QList<QUrl>{a, b, folder}
                                   << QStringList{"/data/a.txt", "/data/sub dir/b", "/data/folder"};
    QTest::newRow("duplicates kept") << QList<QUrl>{a, a} << QStringList{"/data/a.txt", "/data/a.txt"};
    QTest::newRow("non-local URL") << QList<QUrl>{web} << QStringList{""};
    QTest::newRow("mixed") << QList<QUrl>{b, web, a} << QStringList{"/data/sub dir/b", "", "/data/a.txt"};
    QTest::newRow("no URLs") << QList<QUrl>{} << QStringList{};
}

void TestMainWindow::dropUrls()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, appended);

    MainWindow window;
    Form form(window);
    QVERIFY(form.complete());
    form.listFiles->addItem(QStringLiteral("first"));

    QMimeData mime;
    // An empty URL list means the drag carries only plain text, which must add no row.
    if (urls.isEmpty())
        mime.setText(QStringLiteral("just some text"));
    else
        mime.setUrls(urls);

    // Delivered as Qt delivers a drag: the enter, then the drop.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &mime,
                          Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted()); // every drag is welcome

    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &mime,
                    Qt::LeftButton, Qt::NoModifier);
    // The drop starts out unaccepted. The handler must leave both that and the drop action as they
    // were while it still appends the rows.
    drop.ignore();
    const Qt::DropAction actionBefore = drop.dropAction();
    QApplication::sendEvent(&window, &drop);
    QVERIFY(!drop.isAccepted()); // left unaccepted: the source keeps its data
    QCOMPARE(drop.dropAction(), actionBefore);

    QCOMPARE(form.rows(), QStringList{"first"} + appended);
}

// QTEST_MAIN builds the application and runs the private slots in declaration order, each data
// function just before its test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
