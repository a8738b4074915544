#include "textboxlayout.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

void TextBoxLayout::install(QPlainTextEdit *box)
{
    auto *document = new QTextDocument(box);
    document->setDocumentLayout(new TextBoxLayout(document, box));
    document->setDefaultFont(box->font());
    box->setDocument(document);
}

TextBoxLayout::TextBoxLayout(QTextDocument *document, QPlainTextEdit *box)
    : QPlainTextDocumentLayout(document), box(box)
{
}

bool TextBoxLayout::wrapsAnywhere(const QString &paragraph)
{
    // Only the spaces that Qt breaks at end a run; a no-break space does
    // not. Qt finds more break opportunities than these (after a hyphen,
    // between ideographs), so a run here is never shorter than Qt's.
    int run = 0;
    for (const QChar c : paragraph) {
        if (c.isSpace() && c.decompositionTag() != QChar::NoBreak)
            run = 0;
        else if (++run > LongestWord)
            return true;
    }
    return false;
}

template <class LayOut>
void TextBoxLayout::layOutBlock(const QTextBlock &block, LayOut &&layOut) const
{
    // Qt drops a paragraph's shaped text once it is laid out and shapes the
    // whole paragraph again for a paint or a cursor move, which takes a
    // second for a paragraph of ten million characters. The layout of a
    // long paragraph keeps it.
    block.layout()->setCacheEnabled(block.length() >= LongParagraph);

    QTextDocument *doc = document();
    const QTextOption current = doc->defaultTextOption();
    const QTextOption::WrapMode own = switched ? boxMode : current.wrapMode();
    // The block's text is a copy out of the document: taken once.
    const QString text = own == QTextOption::WrapAtWordBoundaryOrAnywhere ? block.text() : QString();
    const bool unbroken = !text.isEmpty() && wrapsAnywhere(text);
    const QTextOption::WrapMode wanted = unbroken ? QTextOption::WrapAnywhere : own;
    if (wanted == current.wrapMode()) {
        layOut();
        return;
    }

    // A long unbroken run of ASCII, such as base64, looks the same without
    // the font's shaping rules (kerning), and is laid out in half the time.
    // Its shaped text is kept (above), so it is also drawn that way.
    const QFont font = doc->defaultFont();
    const bool plainGlyphs = unbroken && block.length() >= LongParagraph && isAscii(text);
    if (plainGlyphs) {
        QFont unshaped = font;
        unshaped.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
        setFontQuietly(unshaped);
    }

    // Other blocks may be laid out meanwhile, from the signals that the
    // layout of this one emits; each gets its own mode.
    const bool wasSwitched = switched;
    const QTextOption::WrapMode wasBoxMode = boxMode;
    switched = true;
    boxMode = own;
    QTextOption option = current;
    option.setWrapMode(wanted);
    setOptionQuietly(option);
    layOut();
    setOptionQuietly(current);
    if (plainGlyphs)
        setFontQuietly(font);
    switched = wasSwitched;
    boxMode = wasBoxMode;
}

void TextBoxLayout::setOptionQuietly(const QTextOption &option) const
{
    // A new option asks the layout to lay out the whole document again;
    // here it is meant for the one block being laid out.
    switchingOption = true;
    document()->setDefaultTextOption(option);
    switchingOption = false;
}

void TextBoxLayout::setFontQuietly(const QFont &font) const
{
    switchingOption = true;
    document()->setDefaultFont(font);
    switchingOption = false;
}

bool TextBoxLayout::isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

void TextBoxLayout::showScrollBarFor(const QTextBlock &block) const
{
    if (!box || scrollBarShownHere || !box->isVisible() || block.length() < LongParagraph
        || box->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded
        || box->verticalScrollBar()->isVisible())
        return;
    // The box narrows at once and starts its layout afresh, which is cheap:
    // blocks are laid out when they are needed.
    scrollBarShownHere = true;
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QRectF TextBoxLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (block.isValid() && block.layout()->lineCount() == 0) {
        if (block.blockNumber() == changingBlock)
            return QRectF(); // laid out once the change is handled
        showScrollBarFor(block); // may lay the block out, at the new width
        if (block.layout()->lineCount() == 0)
            layOutBlock(block, [&] { QPlainTextDocumentLayout::blockBoundingRect(block); });
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void TextBoxLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (switchingOption)
        return;

    QTextDocument *doc = document();
    const QTextBlock block = doc->findBlock(from);
    if (block.isValid() && block == doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1))) {
        // A change within one block, which is laid out after the scroll bar
        // is shown for it.
        changingBlock = block.blockNumber();
        showScrollBarFor(block);
        if (doc->blockCount() == knownBlocks) {
            // The base class lays the block out at once. Before that it asks
            // for the block's rectangle, which went with the change; it is
            // not laid out for that.
            layOutBlock(block, [&] {
                QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
            });
            changingBlock = -1;
        } else {
            changingBlock = -1;
            QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        }
    } else {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
    knownBlocks = doc->blockCount();

    if (scrollBarShownHere && doc->characterCount() < LongParagraph) {
        scrollBarShownHere = false;
        if (box)
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}
