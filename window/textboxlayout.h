#pragma once

#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QTextOption>

class QFont;
class QPlainTextEdit;
class QString;

// The layout of the text panel's two boxes, which may hold texts of tens of
// megabytes, such as a one-line base64 text.
//
// Qt wraps a line at word boundaries, or anywhere when a word is wider than
// the line, and looks for the end of the word from every line it starts. A
// paragraph that is one word of millions of characters (the base64 of a text
// has hardly a break opportunity) then takes time quadratic in its length.
// Such a paragraph is wrapped anywhere instead, which takes linear time and
// looks the same; every other paragraph keeps word wrap.
//
// A very long paragraph also needs the vertical scroll bar, and showing the
// bar narrows the box, which lays the paragraph out once more. The bar is
// shown before such a paragraph is laid out, so that it is laid out once.
class TextBoxLayout : public QPlainTextDocumentLayout
{
public:
    // Gives `box` a new, empty document laid out by this class.
    static void install(QPlainTextEdit *box);

    // Paragraphs with a run of more characters than this without a breakable
    // space are wrapped anywhere. Shorter runs cost word wrap at most a few
    // look-ups per character; a run of this length spans many lines even in
    // a wide window, so it is broken anywhere in either mode.
    static constexpr int LongestWord = 1000;
    // A paragraph of this many characters is several times as tall as any
    // screen, so the box needs its vertical scroll bar.
    static constexpr int LongParagraph = 1 << 18;

    static bool wrapsAnywhere(const QString &paragraph);

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    TextBoxLayout(QTextDocument *document, QPlainTextEdit *box);

    // Runs `layOut`, which lays out `block`, with the block's wrap mode.
    template <class LayOut>
    void layOutBlock(const QTextBlock &block, LayOut &&layOut) const;
    void setOptionQuietly(const QTextOption &option) const;
    void setFontQuietly(const QFont &font) const;
    static bool isAscii(const QString &text);
    void showScrollBarFor(const QTextBlock &block) const;

    QPointer<QPlainTextEdit> box;
    // The base class takes the wrap mode from the document's option, which
    // is switched while a block that wraps anywhere is laid out; the box's
    // own mode is kept here meanwhile.
    mutable bool switched = false;
    mutable QTextOption::WrapMode boxMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    mutable bool switchingOption = false;
    mutable bool scrollBarShownHere = false;
    // The block whose change is being handled: it is laid out after the
    // scroll bar has been shown for it.
    mutable int changingBlock = -1;
    // The number of blocks when the document last changed.
    int knownBlocks = 1;
};
