#pragma once
// The two files of one conversion, at the level of the operating system:
// an input that is read without ever blocking on something that is not a
// regular file, and an output that is written beside its target and moved
// over it only when complete.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace FileIo {

// A file as the file system knows it: its device and inode. Two paths lead
// to one file exactly when their ids are equal, however the paths are
// spelled, whatever links, ".." or bind mounts lie on the way, and also
// where the folder ignores the case of names or the file has other hard
// links.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;

    static FileId of(const struct stat &st) { return {st.st_dev, st.st_ino}; }
    bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
};

inline uint qHash(const FileId &id, uint seed = 0)
{
    return ::qHash(quint64(id.inode), seed) ^ ::qHash(quint64(id.device), seed);
}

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
    // The file that was opened.
    const FileId &id() const { return file; }

    // Reads exactly n bytes.
    bool read(char *buffer, qint64 n);
    // After the last read: true when the file really ends at its size.
    bool endsAtSize();
    // After the last read: true when nothing has written to the file or
    // changed its status since it was opened, so what was read is one
    // version of it.
    bool unchanged();

    QString error() const { return why; }

private:
    // Says whether the file changed size since it was opened, or only
    // reported a size that its contents do not match (as /proc files do).
    void explainSizeMismatch(bool longer);

    int fd = -1;
    qint64 length = 0;
    FileId file;
    struct timespec modified = {};
    struct timespec statusChanged = {};
    QString why;
};

// The output of one conversion. check() finds and checks the target,
// create() makes a temporary file beside it and commit() moves that over the
// target. Until then, and whenever anything fails, the target is left as it
// was. All three work in the folder that check() found, held open, so a
// folder renamed meanwhile still gets the output and keeps no temporary
// file.
class Output
{
public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // False, with error() set, when the target cannot or must not be
    // replaced: it is a directory or not a regular file, it is the input
    // file itself (also through a link, or a hard link of it), it is
    // read-only, its name is too long for its file system, or a link on
    // the way is one the kernel would refuse to follow. Links are followed
    // as opening `path` would follow them.
    bool check(const QString &path, const Input &input);
    // Whether a file stood at the target when check() looked, and which.
    bool targetExisted() const { return existed; }
    const FileId &target() const { return existing; }

    bool create();
    bool write(const char *data, qint64 n);
    // Bytes written so far.
    qint64 size() const { return written; }
    // Drops what was written after the first `n` bytes.
    bool truncate(qint64 n);
    bool commit();
    // After commit(): the file now at the target; false when it could not
    // be told.
    bool committed(FileId &id) const;
    // Drops the temporary file; the target stays as it was.
    void discard();

    QString error() const { return why; }

private:
    bool fail(int code);
    // Finds the folder and the name that creating `path` reaches.
    bool locate(const QByteArray &path);

    int folder = -1; // the target's folder, from check() on
    int fd = -1;
    QByteArray name;      // the target's name in that folder
    QByteArray temporary; // the temporary file's name in that folder
    bool existed = false;
    FileId existing;
    mode_t mode = 0666; // as for any new file, less the umask
    qint64 written = 0;
    QString why;
};

// The files one run reads and writes, so that no entry's output replaces a
// file the run was asked to read, or one it wrote from another input.
class RunFiles
{
public:
    // Notes every listed input as it stands before anything is written.
    void list(const QStringList &inputs);
    // Why `output`, checked for `input`, must not be written; empty when it
    // may.
    QString clash(const Output &output, const Input &input) const;
    void wrote(const Output &output, const Input &input, const QString &inputPath);

private:
    struct Source
    {
        FileId input;
        QString path;
    };
    QHash<FileId, QString> inputs; // each with the first path listed for it
    QHash<FileId, Source> outputs;
};

// The name prefix and suffix of the temporary files, so that one left by a
// crash is recognisably this program's.
inline const char TemporaryPrefix[] = "kestrix-";
inline const char TemporarySuffix[] = ".tmp";

} // namespace FileIo
