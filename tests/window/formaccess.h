/*
 * Looks up the main window's widgets by object name once, at construction, and keeps typed
 * pointers to them for tests to drive. A widget that is missing, or that has the right name but
 * another type, leaves its pointer null, so complete() must pass before any member is used.
 * lockedDuringRun and liveDuringRun group the controls a test checks while a file run goes, and
 * rows reads the file list's texts in order.
 */
#pragma once

// Reaches the main window's widgets by object name, as a user's clicks would.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

struct Form
{
    // Each lookup searches the whole widget tree below the window and takes the first match. Form
    // owns none of these pointers, so they are valid only while the window lives.
    explicit Form(const QWidget &window)
        : listFiles(find<QListWidget>(window, "listFiles")),
          btnAddFile(find<QToolButton>(window, "btnAddFile")),
          btnGoFile(find<QPushButton>(window, "btnGoFile")),
          btnDeleteFile(find<QToolButton>(window, "btnDeleteFile")),
          btnClearList(find<QToolButton>(window, "btnClearList")),
          checkEncode(find<QRadioButton>(window, "checkEncode")),
          checkDecode(find<QRadioButton>(window, "checkDecode")),
          textOutputDirectory(find<QLineEdit>(window, "textOutputDirectory")),
          btnPickDir(find<QToolButton>(window, "btnPickDir")),
          label(find<QLabel>(window, "label")),
          checkEncodeText(find<QRadioButton>(window, "checkEncodeText")),
          checkDecodeText(find<QRadioButton>(window, "checkDecodeText")),
          textInput(find<QPlainTextEdit>(window, "textInput")),
          textOutput(find<QPlainTextEdit>(window, "textOutput")),
          btnGoText(find<QPushButton>(window, "btnGoText")),
          btnClearText(find<QPushButton>(window, "btnClearText")),
          btnAbout(find<QToolButton>(window, "btnAbout")),
          statusBar(find<QStatusBar>(window, "statusBar"))
    {
    }

    // Every widget was found (check once with QVERIFY before use).
    bool complete() const
    {
        const QList<const QWidget *> all = {listFiles, btnAddFile, btnGoFile, btnDeleteFile,
                                            btnClearList, checkEncode, checkDecode,
                                            textOutputDirectory, btnPickDir, label, checkEncodeText,
                                            checkDecodeText, textInput, textOutput, btnGoText,
                                            btnClearText, btnAbout, statusBar};
        // A missing widget shows up as a null entry, so one contains check covers all eighteen
        // lookups.
        return !all.contains(nullptr);
    }

    // What a file run locks so that the job cannot change under it: the
    // list's editing buttons, the output directory and the direction.
    QList<QWidget *> lockedDuringRun() const
    {
        return {btnAddFile, btnClearList, btnDeleteFile, btnPickDir,
                textOutputDirectory, checkDecode, checkEncode};
    }

    // Controls that stay usable while a run goes.
    QList<QWidget *> liveDuringRun() const
    {
        return {listFiles, checkEncodeText, checkDecodeText, textInput,
                textOutput, btnGoText, btnClearText, btnAbout};
    }

    QStringList rows() const
    {
        QStringList out;
        // This dereferences listFiles without a check, so complete() must hold first. An empty
        // list gives an empty QStringList.
        for (int i = 0; i < listFiles->count(); ++i)
            out << listFiles->item(i)->text();
        return out;
    }

    QListWidget *listFiles;
    QToolButton *btnAddFile;
    QPushButton *btnGoFile;
    QToolButton *btnDeleteFile;
    QToolButton *btnClearList;
    QRadioButton *checkEncode;
    QRadioButton *checkDecode;
    QLineEdit *textOutputDirectory;
    QToolButton *btnPickDir;
    QLabel *label;
    QRadioButton *checkEncodeText;
    QRadioButton *checkDecodeText;
    QPlainTextEdit *textInput;
    QPlainTextEdit *textOutput;
    QPushButton *btnGoText;
    QPushButton *btnClearText;
    QToolButton *btnAbout;
    QStatusBar *statusBar;

private:
    // findChild casts to T, so a widget named `name` of some other class counts as not found and
    // gives null.
    template <class T>
    static T *find(const QWidget &window, const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }
};
