#include "fileio.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileIo {

namespace {

QString systemError(int code) { return qt_error_string(code); }

const QString NotRegular = QStringLiteral("Not a regular file");

// Why a stat'ed path cannot be read or replaced as a file; empty when it can.
QString notAFile(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return systemError(EISDIR);
    if (!S_ISREG(st.st_mode))
        return NotRegular;
    return QString();
}

// The directory entry a path finally names once every symlink is followed:
// its folder's identity and its own name. Two paths that give the same entry
// name one file, even through bind mounts or differently spelled folders.
struct Entry
{
    dev_t dev = 0;
    ino_t ino = 0;
    QString name;
};

bool entryOf(const QString &path, Entry &entry)
{
    const QFileInfo canonical(QFileInfo(path).canonicalFilePath());
    if (canonical.filePath().isEmpty())
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(canonical.absolutePath()).constData(), &st) != 0)
        return false;
    entry = {st.st_dev, st.st_ino, canonical.fileName()};
    return true;
}

bool sameEntry(const QString &a, const QString &b)
{
    Entry ea, eb;
    // When that cannot be told, assume the worst: the file is not replaced.
    if (!entryOf(a, ea) || !entryOf(b, eb))
        return true;
    return ea.dev == eb.dev && ea.ino == eb.ino && ea.name == eb.name;
}

// The path that a write through `path` finally replaces: a symlink (even a
// dangling one) is followed, so its target gets the new content.
QString followLinks(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

} // namespace

Input::~Input()
{
    if (fd >= 0)
        ::close(fd);
}

bool Input::open(const QString &inputPath)
{
    path = inputPath;
    const QByteArray name = QFile::encodeName(path);
    // Look before opening: opening a FIFO for reading waits for a writer,
    // and opening a device may do anything.
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        why = systemError(errno);
        return false;
    }
    why = notAFile(st);
    if (!why.isEmpty())
        return false;

    // The path may have been replaced since: open without waiting and look
    // again at what was opened.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = systemError(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        why = systemError(errno);
        return false;
    }
    why = notAFile(st);
    if (!why.isEmpty())
        return false;
    length = st.st_size;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

bool Input::read(char *buffer, qint64 n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, buffer, size_t(n));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            why = systemError(errno);
            return false;
        }
        if (got == 0) {
            explainSizeMismatch(false);
            return false;
        }
        buffer += got;
        n -= got;
    }
    return true;
}

bool Input::endsAtSize()
{
    char probe;
    for (;;) {
        const ssize_t got = ::read(fd, &probe, 1);
        if (got == 0)
            return true;
        if (got > 0) {
            explainSizeMismatch(true);
            return false;
        }
        if (errno != EINTR) {
            why = systemError(errno);
            return false;
        }
    }
}

void Input::explainSizeMismatch(bool longer)
{
    struct stat st;
    const bool resized = ::fstat(fd, &st) == 0 && st.st_size != length;
    if (longer)
        why = resized ? QStringLiteral("File grew while being read")
                      : QStringLiteral("File is longer than its reported size");
    else
        why = resized ? QStringLiteral("File shrank while being read")
                      : QStringLiteral("File is shorter than its reported size");
}

Output::~Output()
{
    discard();
}

bool Output::fail(int code)
{
    why = systemError(code);
    discard();
    return false;
}

bool Output::open(const QString &path, const Input &input)
{
    const QByteArray name = QFile::encodeName(path);
    mode_t mode = 0666; // as for any new file, less the umask
    struct stat st;
    if (::stat(name.constData(), &st) == 0) {
        why = notAFile(st);
        if (!why.isEmpty())
            return false;
        if (st.st_dev == input.device() && st.st_ino == input.inode() && sameEntry(path, input.filePath())) {
            why = QStringLiteral("It is the input file");
            return false;
        }
        if (::access(name.constData(), W_OK) != 0)
            return fail(errno);
        existed = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        // A name too long for its file system is refused here, before any
        // input is read.
        return fail(errno);
    }

    const QFileInfo replaced(followLinks(path));
    target = QFile::encodeName(replaced.filePath());
    const QByteArray folder = QFile::encodeName(replaced.absolutePath());
    // A short name of our own in the target's folder, so that the final
    // rename stays on one file system and works for every name the folder
    // can hold. Until the target's permissions are copied, only we may read
    // the new file.
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = folder + '/' + TemporaryPrefix;
        for (int i = 0; i < 6; ++i)
            candidate += digits[QRandomGenerator::global()->bounded(int(sizeof digits - 1))];
        candidate += TemporarySuffix;
        fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    existed ? 0600 : mode);
        if (fd >= 0) {
            temporary = candidate;
            break;
        }
        if (errno != EEXIST && errno != EINTR)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    if (existed)
        ::fchmod(fd, mode); // best effort, as a copy would keep them
    return true;
}

bool Output::write(const char *data, qint64 n)
{
    while (n > 0) {
        // A short write is retried so that the error of the next one (disk
        // full, file too large) is the one reported.
        const ssize_t put = ::write(fd, data, size_t(n));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += put;
        n -= put;
    }
    return true;
}

bool Output::commit()
{
    // On disk before it takes the target's place, so that a crash leaves the
    // old file or the new one, never an empty one.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(errno);
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    temporary.clear();
    return true;
}

void Output::discard()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporary.isEmpty()) {
        ::unlink(temporary.constData());
        temporary.clear();
    }
}

} // namespace FileIo
