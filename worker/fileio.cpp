#include "fileio.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

bool entryOf(const QByteArray &folder, const QByteArray &name, Entry &entry)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0)
        return false;
    entry = {st.st_dev, st.st_ino, name};
    return true;
}

QByteArray realFolder(const QByteArray &folder)
{
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray result(real);
    ::free(real);
    return result;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

bool resolve(const QString &path, Entry &entry, QByteArray &resolved)
{
    QByteArray next = QFile::encodeName(path);
    if (next.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    for (int links = 0; links <= 40; ++links) {
        const int slash = next.lastIndexOf('/');
        const QByteArray name = next.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..") {
            // A path that ends in a folder: realpath() alone says which.
            resolved = realFolder(next);
            if (resolved.isEmpty())
                return false;
            const int last = resolved.lastIndexOf('/');
            return entryOf(last == 0 ? QByteArray("/") : resolved.left(last), resolved.mid(last + 1), entry);
        }
        const QByteArray folder = realFolder(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : next.left(slash));
        if (folder.isEmpty())
            return false;
        resolved = joined(folder, name);
        struct stat st;
        if (::lstat(resolved.constData(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            return entryOf(folder, name, entry); // nothing there yet
        }
        if (!S_ISLNK(st.st_mode))
            return entryOf(folder, name, entry);
        // A relative target is read from the folder the link sits in; a
        // ".." in it is left for realpath() to take after the links before.
        // (Some links, as in /proc, give no size.)
        QByteArray target(int(qMax<qint64>(st.st_size, PATH_MAX)) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(resolved.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        if (n >= target.size()) { // the link changed meanwhile
            errno = EAGAIN;
            return false;
        }
        target.truncate(int(n));
        next = target.startsWith('/') ? target : joined(folder, target);
    }
    errno = ELOOP;
    return false;
}

Input::~Input()
{
    if (fd >= 0)
        ::close(fd);
}

bool Input::open(const QString &path)
{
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
    QByteArray resolved;
    if (!resolve(path, where, resolved)) {
        why = systemError(errno);
        return false;
    }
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

bool Output::check(const QString &path, const Input &input)
{
    // The checks and the rename must see the same file: both use the entry
    // found here, whose path holds no link.
    if (!resolve(path, where, target))
        return fail(errno);
    struct stat st;
    if (::lstat(target.constData(), &st) == 0) {
        why = notAFile(st);
        if (!why.isEmpty())
            return false;
        if (where == input.entry()) {
            why = QStringLiteral("It is the input file");
            return false;
        }
        if (::access(target.constData(), W_OK) != 0)
            return fail(errno);
        existed = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    return true;
}

bool Output::create()
{
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : target.left(slash);
    // A short name of our own in the target's folder, so that the final
    // rename stays on one file system and works for every name the folder
    // can hold. Until the target's permissions are copied, only we may read
    // the new file.
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = joined(folder, TemporaryPrefix);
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
        written += put;
    }
    return true;
}

bool Output::truncate(qint64 n)
{
    if (::ftruncate(fd, off_t(n)) != 0 || ::lseek(fd, off_t(n), SEEK_SET) < 0)
        return fail(errno);
    written = n;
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

void RunFiles::list(const QStringList &paths)
{
    for (const QString &path : paths) {
        Entry entry;
        QByteArray resolved;
        // An entry that leads nowhere holds nothing to lose.
        if (resolve(path, entry, resolved) && !inputs.contains(entry))
            inputs.insert(entry, path);
    }
}

QString RunFiles::clash(const Entry &output, const Entry &input) const
{
    // (An output that is its own input never gets here: Output::check
    // refuses it.)
    const auto listed = inputs.constFind(output);
    if (listed != inputs.constEnd())
        return QStringLiteral("It is another listed input: %1").arg(listed.value());
    // The same input listed twice is converted again, to the same output.
    const auto source = outputs.constFind(output);
    if (source != outputs.constEnd() && !(source->input == input))
        return QStringLiteral("This run already wrote it from %1").arg(source->path);
    return QString();
}

void RunFiles::wrote(const Entry &output, const Entry &input, const QString &inputPath)
{
    outputs.insert(output, {input, inputPath});
}

} // namespace FileIo
