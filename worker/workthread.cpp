#include "workthread.h"

#include "base64codec.h"
#include "fileio.h"

#include <QDebug>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Logical chunk sizes: what one step of the conversion consumes. Progress,
// positions and stop points are all counted in these chunks.
constexpr qint64 EncodeChunk = 3 * 1024;
constexpr qint64 DecodeChunk = 4 * 1024; // characters other than carriage returns
constexpr int ReportPeriod = 200;

// Physical reads take several chunks at once; the chunks are then walked
// inside the block. Blocks stay small enough that the block and its
// conversion stay in the CPU cache between the read, the conversion and the
// write: on 1 GiB in page cache, 48 KiB and 64 KiB blocks ran 20-30% faster
// than blocks of about 1 MiB.
constexpr qint64 EncodeBlock = 16 * EncodeChunk; // a multiple of 3: blocks join
constexpr qint64 DecodeBlock = 64 * 1024;

// Held while a worker is being destroyed (see StopIfAlive). A standard
// mutex, so that thread checkers see the ordering it gives.
std::mutex &destructionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The worker's first child: ~QObject deletes children only after it has
// cleared every QPointer to the object, so this is where a destruction
// that began in ~WorkThread can be let go.
class DestructionEnd : public QObject
{
public:
    using QObject::QObject;
    ~DestructionEnd() override { destructionMutex().unlock(); }
};

} // namespace

// The state of converting one file: the two files, where the input stands and
// the progress counter. Reports the first failure into the worker; a failed
// file leaves no output behind and any earlier file at the output path as it
// was.
class WorkThread::FileJob
{
public:
    FileJob(WorkThread &worker, const QString &input, const QString &output)
        : worker(worker), inputPath(input), outputPath(output)
    {
    }

    // Opens the input, then prepares the output; the input is not read when
    // the output cannot be made, and nothing is created when the input
    // cannot be opened.
    bool open()
    {
        if (!in.open(inputPath))
            return fail(QStringLiteral("Cannot open %1: %2").arg(inputPath, in.error()), inputPath);
        if (!out.check(outputPath, in))
            return fail(QStringLiteral("Cannot create %1: %2").arg(outputPath, out.error()), outputPath);
        const QString clash = worker.run.clash(out, in);
        if (!clash.isEmpty())
            return fail(QStringLiteral("Cannot create %1: %2").arg(outputPath, clash), outputPath);
        if (!out.create())
            return fail(QStringLiteral("Cannot create %1: %2").arg(outputPath, out.error()), outputPath);
        return true;
    }

    bool atEnd() const { return position >= in.size(); }
    qint64 remaining() const { return in.size() - position; }

    bool read(char *buffer, qint64 n) { return in.read(buffer, n) || readFailed(); }
    bool write(const char *data, qint64 n) { return out.write(data, n) || writeFailed(); }
    qint64 written() const { return out.size(); }
    bool truncate(qint64 n) { return out.truncate(n) || writeFailed(); }

    // Counts input consumed by the chunk in hand.
    void consume(qint64 n) { position += n; }

    // Progress goes out only every so often, so that a large file does not
    // flood the window's event queue, and always once the file is read
    // through, so that the window's last text shows the whole size.
    void chunkDone()
    {
        if (counter == ReportPeriod || position == in.size()) {
            emit worker.UpdateProgress(position, in.size());
            counter = 0;
        }
        ++counter;
    }

    bool stopRequested() const { return worker.stopFlag.load(); }

    // Puts the output in place. A file that ran to its size must also end
    // there: one that grew meanwhile would be converted only in part. And
    // what was read must be one version of the file, not parts of two.
    // A stopped conversion is a part of the file: it may take a new place,
    // but never that of an earlier, whole output.
    bool finish(bool stopped)
    {
        if (stopped && out.targetExisted())
            out.discard();
        else if ((!stopped && !in.endsAtSize()) || !in.unchanged())
            return readFailed();
        else if (!out.commit())
            return writeFailed();
        else
            worker.run.wrote(out, in, inputPath);
        worker.outcome.stopped = stopped;
        worker.outcome.earlierKept = stopped && out.targetExisted();
        return true;
    }

private:
    bool readFailed() { return fail(QStringLiteral("Cannot read %1: %2").arg(inputPath, in.error()), inputPath); }
    bool writeFailed() { return fail(QStringLiteral("Cannot write %1: %2").arg(outputPath, out.error()), outputPath); }

    bool fail(const QString &reason, const QString &path)
    {
        worker.outcome.failure = reason;
        worker.outcome.failedPath = path;
        out.discard();
        return false;
    }

    WorkThread &worker;
    const QString inputPath;
    const QString outputPath;
    FileIo::Input in;
    FileIo::Output out;
    qint64 position = 0;
    int counter = 0;
};

WorkThread::WorkThread()
{
    new DestructionEnd(this);
}

WorkThread::~WorkThread()
{
    // Released by DestructionEnd, once the guarded pointers read null.
    destructionMutex().lock();
}

void WorkThread::SetDecode(int d) { decode = d; }

void WorkThread::SetOutputDir(const QString &dir) { outputDir = dir; }

void WorkThread::AddFile(const QString &path) { files.append(path); }

void WorkThread::Stop()
{
    stopFlag.store(true);
    qDebug("Stopping");
}

// Race-free against the worker being deleted on its own thread: a
// destruction holds the mutex from the start of ~WorkThread until ~QObject
// has cleared the guarded pointers. So while we hold it, a non-null pointer
// names a worker that is whole, and stays whole until we let go. (Checking
// a registry after reading the pointer would not do: between ~WorkThread and
// ~QObject the pointer is still set, and even reading it casts an object
// that is no longer a WorkThread.)
void WorkThread::StopIfAlive(const QPointer<WorkThread> &worker)
{
    const std::lock_guard<std::mutex> lock(destructionMutex());
    if (WorkThread *w = worker.data())
        w->Stop();
}

QString WorkThread::OutputPath(QString &dir, const QString &input, int decode)
{
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');

    const QString name = QFileInfo(input).fileName();
    const QString suffix = QStringLiteral(".enc");
    if (!decode)
        return dir + name + suffix;
    if (name.endsWith(suffix, Qt::CaseSensitive))
        return dir + name.left(name.size() - suffix.size());
    return dir + name + QStringLiteral(".decoded");
}

void WorkThread::Process()
{
    run.list(files);
    int i = 0;
    QString lastOutput;
    while (i < files.size() && !stopFlag.load()) {
        const QString input = files.at(i);
        lastOutput = OutputPath(outputDir, input, decode);

        outcome = {};
        if (decode)
            DecodeFile(input, lastOutput);
        else
            EncodeFile(input, lastOutput);

        ++i;
        if (!outcome.failure.isEmpty()) {
            qWarning("%s", qUtf8Printable(outcome.failure));
            emit FileFailed(i, outcome.failure, outcome.failedPath);
        }
        emit FileComplete(i, files.size());
    }
    if (stopFlag.load()) {
        qDebug("Stopped!");
        if (outcome.stopped) // the stop cut the last file short
            emit RunStopped(i - 1, files.size(), lastOutput, outcome.earlierKept);
        else
            emit RunStopped(i, files.size(), QString(), false);
    }
    emit Finished();
}

void WorkThread::EncodeFile(QString input, QString output)
{
    FileJob job(*this, input, output);
    if (!job.open())
        return;

    const std::unique_ptr<char[]> block(new char[EncodeBlock]);
    const std::unique_ptr<char[]> text(new char[Base64::encodedSize(EncodeBlock)]);
    qint64 have = 0; // bytes of the block in hand
    qint64 used = 0; // of which the chunks so far consumed
    bool stopped = false;

    for (;;) {
        if (job.atEnd())
            break;
        if (job.stopRequested()) {
            stopped = true;
            break;
        }
        if (used == have) {
            const auto n = Base64::encode(block.get(), std::size_t(used), text.get());
            if (!job.write(text.get(), qint64(n)))
                return;
            have = qMin(EncodeBlock, job.remaining());
            used = 0;
            if (!job.read(block.get(), have))
                return;
        }
        const qint64 len = qMin(EncodeChunk, have - used);
        used += len;
        job.consume(len);
        job.chunkDone();
    }

    // Whole chunks only (a multiple of 3 bytes unless the input ended), so a
    // stopped file ends without padding.
    const auto n = Base64::encode(block.get(), std::size_t(used), text.get());
    if (!job.write(text.get(), qint64(n)))
        return;
    job.finish(stopped);
}

void WorkThread::DecodeFile(QString input, QString output)
{
    FileJob job(*this, input, output);
    if (!job.open())
        return;

    // Carriage returns are not counted in a chunk but do count as input
    // consumed. A chunk ends right after its last counted character, so a
    // carriage return that follows belongs to the next chunk. The decoder
    // skips them (and anything else outside the alphabet) and carries
    // incomplete groups across chunks, so wrapped text decodes as a whole.
    const std::unique_ptr<char[]> block(new char[DecodeBlock]);
    const std::unique_ptr<char[]> bytes(new char[Base64::Decoder::maxDecodedSize(DecodeBlock) + 3]);
    Base64::Decoder decoder;
    qint64 have = 0;
    qint64 used = 0;
    qint64 nextCr = 0; // index of the next carriage return in the block, or have
    qint64 owed = 0;   // characters the chunk in hand still takes; 0: no chunk
    bool stopped = false;

    // A run of carriage returns can make one chunk span any number of
    // blocks, so a stop is also taken between blocks. It then ends the file
    // where the chunk in hand began, as a stop before that chunk would have:
    // this is where it began, the decoder as it stood there and the output
    // written up to there.
    qint64 chunkStart = 0; // in the block; -1: in an earlier block
    Base64::Decoder decoderAtStart;
    qint64 writtenAtStart = 0;

    auto findCr = [&](qint64 from) {
        const void *cr = std::memchr(block.get() + from, '\r', std::size_t(have - from));
        return cr ? qint64(static_cast<const char *>(cr) - block.get()) : have;
    };

    for (;;) {
        if (owed == 0) {
            if (job.atEnd())
                break;
            if (job.stopRequested()) {
                stopped = true;
                break;
            }
            owed = DecodeChunk;
            chunkStart = used;
        }
        if (used == have) {
            if (chunkStart < 0 && job.stopRequested()) {
                if (!job.truncate(writtenAtStart))
                    return;
                decoder = decoderAtStart;
                used = 0; // the block holds nothing of the chunks before
                stopped = true;
                break;
            }
            // Decoded in two parts when the chunk in hand began in this
            // block, to note how things stood there.
            qint64 from = 0;
            std::size_t n = 0;
            if (chunkStart >= 0) {
                n = decoder.decode(block.get(), std::size_t(chunkStart), bytes.get());
                decoderAtStart = decoder;
                writtenAtStart = job.written() + qint64(n);
                from = chunkStart;
                chunkStart = -1;
            }
            n += decoder.decode(block.get() + from, std::size_t(used - from), bytes.get() + n);
            if (!job.write(bytes.get(), qint64(n)))
                return;
            have = qMin(DecodeBlock, job.remaining());
            used = 0;
            if (!job.read(block.get(), have))
                return;
            nextCr = findCr(0);
        }

        const qint64 start = used;
        while (owed > 0 && used < have) {
            if (used == nextCr) {
                nextCr = findCr(++used);
                continue;
            }
            const qint64 take = qMin(owed, nextCr - used);
            used += take;
            owed -= take;
        }
        job.consume(used - start);
        if (owed == 0 || job.atEnd()) {
            owed = 0;
            job.chunkDone();
        }
    }

    auto n = decoder.decode(block.get(), std::size_t(used), bytes.get());
    n += decoder.finish(bytes.get() + n);
    if (!job.write(bytes.get(), qint64(n)))
        return;
    job.finish(stopped);
}
