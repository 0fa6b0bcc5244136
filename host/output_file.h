// Where a job's print stream goes. The stream is written to a new file
// beside the one asked for (made exclusively, under a name no other job
// has) and moved into its place only when the job ended well: a job that
// fails, is killed or runs beside another job writing the same file never
// leaves a cut or mixed stream where the old file was. An output that is
// not a regular file (a device such as /dev/null, a pipe) is written
// directly, and so is standard output, named "-". A symbolic link is
// followed and stays: its target takes the stream (made in its folder when
// it is missing; a link into a folder that does not exist is refused). A
// read-only file is refused, and so is one that cannot be replaced
// whatever its mode (append-only or immutable, or another user's in a
// folder that lets only the owner replace it) and any output in the
// printer store's folder. The new file is private while the stream is
// written; when it takes an existing file's place it takes that file's
// permissions (and its owner and group, as far as the user may give them),
// else those of a file made with the user's umask.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

// The files a job reads, which its output must not be: the job file, the
// printer store's files and the job's other inputs (its images, its fonts'
// files, the driver module), each found by device and inode (whatever its
// name: a link, another path).
struct JobFiles {
    std::string jobFile;
    std::string store;
    // The job's other inputs by device and inode, each with the words that
    // name it in a message ("job.job:3: image file 'logo.png'").
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    // Notes the input file at `path` (nothing when it cannot be found).
    void addInput(const std::string& path, const std::string& named);
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the file the stream is written to for `target`. False with the
    // system's reason (errno) and a message when it cannot be made, or when
    // `target` is one of the files the job reads (`reads`).
    bool prepare(const std::string& target, const JobFiles& reads, int& reason, std::string& message);
    // Whether the stream goes to standard output (the target "-").
    bool toStandardOutput() const { return standardOutput_; }
    // Whether the target itself is written (standard output, a device, a
    // pipe): what was written stays there whatever becomes of the job.
    bool writesDirectly() const { return direct_; }
    // The file the engine writes the stream to.
    const std::string& writePath() const { return writePath_; }
    // Gives the written stream the permissions (owner, group) of the file
    // whose place it takes, then moves it there; false with errno when it
    // cannot be moved (the stream stays in writePath() until discard).
    bool commit(int& reason);
    // Removes the written stream; the target stays as it was.
    void discard();
    // The process id the name of a stream's file carries
    // (".<output>.qvprint-p<process>-<random>"); 0 for other names.
    static long ownerOf(const std::string& name);
    // Removes the streams' files in `folder` whose process is gone (killed
    // before it could clean up); answers how many.
    static int sweepOrphanOutputs(const std::string& folder);

private:
    void closeFile();

    std::string target_;
    std::string writePath_;
    int fd_ = -1;          // the new file, kept open to give it its permissions
    bool direct_ = false;  // the target is written itself
    bool standardOutput_ = false;
    bool pending_ = false; // writePath_ holds a stream not moved or removed yet
};
