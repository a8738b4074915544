#include "fileio.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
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

// The folder part of a path and its last name, as the kernel splits them.
void split(const QByteArray &path, QByteArray &folder, QByteArray &name)
{
    const int slash = path.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
}

int openFolder(int at, const QByteArray &path)
{
    int fd;
    do
        fd = ::openat(at, path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether the kernel follows links in sticky world-writable folders only
// for their owners (fs.protected_symlinks). Where that cannot be read, it
// is taken to, as most systems are set.
bool symlinksProtected()
{
    QFile setting(QStringLiteral("/proc/sys/fs/protected_symlinks"));
    if (!setting.open(QIODevice::ReadOnly))
        return true;
    return setting.read(1) != "0";
}

// The kernel's rule for that protection: a link in a sticky, world-writable
// folder is followed only by its owner, or when it belongs to the folder's
// owner.
bool mayFollow(const struct stat &folder, const struct stat &link)
{
    if (link.st_uid == ::geteuid()) // the file system uid, unless set apart
        return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return folder.st_uid == link.st_uid || !symlinksProtected();
}

// A link's target. Some links, as in /proc, give no size.
bool readLink(int folder, const QByteArray &name, const struct stat &st, QByteArray &target)
{
    target = QByteArray(int(qMax<qint64>(st.st_size, PATH_MAX)) + 1, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return false;
    if (n >= target.size()) { // the link changed meanwhile
        errno = EAGAIN;
        return false;
    }
    target.truncate(int(n));
    return true;
}

} // namespace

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
    file = FileId::of(st);
    modified = st.st_mtim;
    statusChanged = st.st_ctim;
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

bool Input::unchanged()
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = systemError(errno);
        return false;
    }
    const auto same = [](const struct timespec &a, const struct timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (same(st.st_mtim, modified) && same(st.st_ctim, statusChanged))
        return true;
    why = QStringLiteral("File changed while being read");
    return false;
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
    if (folder >= 0)
        ::close(folder);
}

bool Output::fail(int code)
{
    why = systemError(code);
    discard();
    return false;
}

bool Output::locate(const QByteArray &path)
{
    // The kernel walks the whole path first, so that its limit on links and
    // its protection of links in shared folders hold for it as a whole; a
    // target that does not exist yet is no failure. O_PATH opens nothing:
    // no FIFO waits, no device acts.
    const int probe = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    else if (errno != ENOENT)
        return fail(errno);

    // Then the entry it leads to: the kernel opens each folder (a link
    // naming the folder is the last link of that walk, which it checks), and
    // a link in the last place is followed from the folder it sits in, by
    // the same rule. The folder found stays open until the end.
    QByteArray folderPath;
    split(path, folderPath, name);
    folder = openFolder(AT_FDCWD, folderPath);
    if (folder < 0)
        return fail(errno);
    for (int links = 0;; ++links) {
        if (name.isEmpty() || name == "." || name == "..")
            return fail(EISDIR);
        struct stat st;
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            existed = false; // nothing there yet
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            why = notAFile(st);
            if (!why.isEmpty())
                return false;
            existed = true;
            existing = FileId::of(st);
            mode = st.st_mode & 07777;
            return true;
        }
        if (links == 40)
            return fail(ELOOP);
        struct stat folderSt;
        if (::fstat(folder, &folderSt) != 0)
            return fail(errno);
        if (!mayFollow(folderSt, st))
            return fail(EACCES);
        QByteArray target;
        if (!readLink(folder, name, st, target))
            return fail(errno);
        split(target, folderPath, name);
        const int next = openFolder(folder, folderPath); // absolute: from the root
        if (next < 0)
            return fail(errno);
        ::close(folder);
        folder = next;
    }
}

bool Output::check(const QString &path, const Input &input)
{
    if (!locate(QFile::encodeName(path)))
        return false;
    if (existed) {
        if (existing == input.id()) {
            why = QStringLiteral("It is the input file");
            return false;
        }
        if (::faccessat(folder, name.constData(), W_OK, 0) != 0)
            return fail(errno);
    }
    return true;
}

bool Output::create()
{
    // A short name of our own in the target's folder, so that the final
    // rename stays on one file system and works for every name the folder
    // can hold. Until the target's permissions are copied, only we may read
    // the new file.
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = TemporaryPrefix;
        for (int i = 0; i < 6; ++i)
            candidate += digits[QRandomGenerator::global()->bounded(int(sizeof digits - 1))];
        candidate += TemporarySuffix;
        fd = ::openat(folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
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
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        return fail(errno);
    temporary.clear();
    return true;
}

bool Output::committed(FileId &id) const
{
    // Asked of the folder, not of the file written: some file systems (FAT)
    // number a file by where its name stands, which a rename changes.
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    id = FileId::of(st);
    return true;
}

void Output::discard()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporary.isEmpty()) {
        ::unlinkat(folder, temporary.constData(), 0);
        temporary.clear();
    }
}

void RunFiles::list(const QStringList &paths)
{
    for (const QString &path : paths) {
        // A path that leads nowhere holds nothing to lose.
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            const FileId id = FileId::of(st);
            if (!inputs.contains(id))
                inputs.insert(id, path);
        }
    }
}

QString RunFiles::clash(const Output &output, const Input &input) const
{
    // Only a file that exists can be lost. (An output that is its own input
    // never gets here: Output::check refuses it.)
    if (!output.targetExisted())
        return QString();
    const auto listed = inputs.constFind(output.target());
    if (listed != inputs.constEnd())
        return QStringLiteral("It is another listed input: %1").arg(listed.value());
    // The same input listed twice is converted again, to the same output.
    const auto source = outputs.constFind(output.target());
    if (source != outputs.constEnd() && !(source->input == input.id()))
        return QStringLiteral("This run already wrote it from %1").arg(source->path);
    return QString();
}

void RunFiles::wrote(const Output &output, const Input &input, const QString &inputPath)
{
    FileId id;
    if (output.committed(id))
        outputs.insert(id, {input.id(), inputPath});
}

} // namespace FileIo
