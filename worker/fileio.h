#pragma once
// The two files of one conversion, at the level of the operating system:
// an input that is read without ever blocking on something that is not a
// regular file, and an output that is written beside its target and moved
// over it only when complete.

#include <QString>

#include <sys/types.h>

namespace FileIo {

// A regular file opened for reading. Its size is taken when it is opened;
// reads fail when the file turns out shorter or longer than that.
class Input
{
public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();

    // False, with error() set, for anything but a regular file: a missing
    // path, a directory, a FIFO, a device or a socket.
    bool open(const QString &path);
    qint64 size() const { return length; }

    // Reads exactly n bytes.
    bool read(char *buffer, qint64 n);
    // After the last read: true when the file really ends at its size.
    bool endsAtSize();

    QString error() const { return why; }

    const QString &filePath() const { return path; }
    dev_t device() const { return dev; }
    ino_t inode() const { return ino; }

private:
    // Says whether the file changed size since it was opened, or only
    // reported a size that its contents do not match (as /proc files do).
    void explainSizeMismatch(bool longer);

    QString path;
    int fd = -1;
    qint64 length = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    QString why;
};

// The output of one conversion. open() checks the target and creates a
// temporary file beside it; commit() moves that over the target. Until
// then, and whenever anything fails, the target is left as it was.
class Output
{
public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // False, with error() set, when the target cannot or must not be
    // replaced: it is a directory or not a regular file, it is the input
    // file itself (also through a symlink), it is read-only, or its name is
    // too long for its file system.
    bool open(const QString &path, const Input &input);
    bool isOpen() const { return fd >= 0; }
    // Whether a file stood at the target when open() looked.
    bool targetExisted() const { return existed; }

    bool write(const char *data, qint64 n);
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    QString error() const { return why; }

private:
    bool fail(int code);

    int fd = -1;
    QByteArray temporary; // the temporary file's path, encoded
    QByteArray target;    // the entry it replaces, symlinks followed
    bool existed = false;
    QString why;
};

// The name prefix and suffix of the temporary files, so that one left by a
// crash is recognisably this program's.
inline const char TemporaryPrefix[] = "kestrix-";
inline const char TemporarySuffix[] = ".tmp";

} // namespace FileIo
