#pragma once
// The two files of one conversion, at the level of the operating system:
// an input that is read without ever blocking on something that is not a
// regular file, and an output that is written beside its target and moved
// over it only when complete.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace FileIo {

// A directory entry as the file system knows it: the folder it sits in
// (device and inode) and its own name. Two paths name one entry exactly when
// their entries are equal, however the paths are spelled and whatever links,
// ".." or bind mounts lie on the way. It may name a file not yet made.
struct Entry
{
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    QByteArray name;

    bool operator==(const Entry &other) const
    {
        return folderDevice == other.folderDevice && folderInode == other.folderInode
               && name == other.name;
    }
};

inline uint qHash(const Entry &entry, uint seed = 0)
{
    return ::qHash(entry.name, seed) ^ uint(entry.folderInode);
}

// The entry that opening `path` reaches, found as the kernel finds it: each
// folder with its links and ".." by realpath(), then a link in the last place
// followed from the folder it really sits in, and so on to the end of the
// chain. A dangling link gives the entry it points to. `resolved` is that
// entry's path, free of links. False, with errno set, when the path leads
// nowhere (a missing folder, a loop, a name too long).
bool resolve(const QString &path, Entry &entry, QByteArray &resolved);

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

    // The directory entry that was opened.
    const Entry &entry() const { return where; }

private:
    // Says whether the file changed size since it was opened, or only
    // reported a size that its contents do not match (as /proc files do).
    void explainSizeMismatch(bool longer);

    int fd = -1;
    qint64 length = 0;
    Entry where;
    QString why;
};

// The output of one conversion. check() finds and checks the target,
// create() makes a temporary file beside it and commit() moves that over the
// target. Until then, and whenever anything fails, the target is left as it
// was.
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
    // too long for its file system. Links are followed as opening `path`
    // would follow them.
    bool check(const QString &path, const Input &input);
    // The entry that commit() replaces; valid after check().
    const Entry &entry() const { return where; }
    // Whether a file stood at the target when check() looked.
    bool targetExisted() const { return existed; }

    bool create();
    bool write(const char *data, qint64 n);
    // Bytes written so far.
    qint64 size() const { return written; }
    // Drops what was written after the first `n` bytes.
    bool truncate(qint64 n);
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    QString error() const { return why; }

private:
    bool fail(int code);

    int fd = -1;
    QByteArray temporary; // the temporary file's path, encoded
    QByteArray target;    // the entry it replaces, free of links
    Entry where;
    bool existed = false;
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
    // Why `output`, the output of `input`, must not be written; empty when
    // it may.
    QString clash(const Entry &output, const Entry &input) const;
    void wrote(const Entry &output, const Entry &input, const QString &inputPath);

private:
    struct Source
    {
        Entry input;
        QString path;
    };
    QHash<Entry, QString> inputs; // each with the first path listed for it
    QHash<Entry, Source> outputs;
};

// The name prefix and suffix of the temporary files, so that one left by a
// crash is recognisably this program's.
inline const char TemporaryPrefix[] = "kestrix-";
inline const char TemporarySuffix[] = ".tmp";

} // namespace FileIo
